// SPDX-License-Identifier: MIT
// A Qt window with an I-beam cursor over the whole screen, as an ordinary
// Qt program shows one: prints "ready" once the X server has it, and ends
// when its input closes.
#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setCursor(Qt::IBeamCursor);
    window.setGeometry(0, 0, 320, 240);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QGuiApplication::sync();
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    return app.exec();
}
