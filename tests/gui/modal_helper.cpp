// SPDX-License-Identifier: MIT
#include "modal_helper.h"

#include "platform/ui/form.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>

namespace guitest {

// Answers modal dialogs from inside the event loop they run, and sends input to widgets. A handler
// that opens a modal dialog blocks its caller, but the timer started here still fires in the
// dialog's loop; Poll() then records the dialog and answers it, which lets the handler go on. An
// answerer must therefore exist before the action that opens the dialog. The input functions
// deliver their events directly, then run the event loop for follow-up work.
ModalAnswerer::ModalAnswerer(QMessageBox::StandardButton answer) : answer_(answer)
{
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
}

ModalAnswerer::~ModalAnswerer()
{
    timer_.stop();
}

void ModalAnswerer::Poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    // A dialog can stay active for several ticks after its answer, so each is handled once. The
    // QPointer turns null when its dialog is destroyed, so a later dialog at the same address
    // still counts as new.
    for (const QPointer<QWidget>& seen : handled_)
        if (seen == modal)
            return;
    handled_.emplace_back(modal);

    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        BoxRecord record;
        record.text = box->text().toStdString();
        record.caption = box->windowTitle().toStdString();
        record.icon = box->icon();
        record.buttons = box->standardButtons();
        record.width = box->frameGeometry().width();
        // Runs before the record is copied into boxes, so a note written by the callback is kept.
        if (onBox)
            onBox(record);
        boxes.push_back(record);
        QAbstractButton* button = box->button(answer_);
        if (!button)
            button = box->defaultButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().front();
        // Queued, so the click runs from the event loop after Poll() has returned.
        if (button)
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        return;
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        ++fileDialogs;
        savingDialogs.push_back(dialog->acceptMode() == QFileDialog::AcceptSave);
        if (onFileDialog)
            onFileDialog(dialog);
        else
            dialog->reject();
    }
}

void ChooseInDialog(QFileDialog* dialog, const QString& name)
{
    // The dialog may still be selecting the name it was opened with.
    QApplication::processEvents();
    dialog->selectFile(name);
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit)
        edit->setText(name);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

namespace {

std::string PercentEncoded(const std::string& path)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep c >> 4 within 0 to 15: "ł" is C5 82 in UTF-8 and becomes %C5%82.
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '.' || c == '-' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

void DropFiles(ui::TForm* target, const std::vector<std::string>& paths)
{
    std::string list;
    for (const std::string& p : paths)
        list += "file://" + PercentEncoded(p) + "\r\n";
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(list));
    // Qt delivers drop events only during a real drag; the form takes the
    // dropped data the same way.
    target->DropMimeData(data);
    ProcessEvents();
}

void Click(QWidget* target, QPointF at)
{
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    ProcessEvents();
}

void PressKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    ProcessEvents();
}

void ProcessEvents(int rounds)
{
    // Handling one event can post others, hence several rounds; a round ends early when nothing is
    // pending.
    for (int i = 0; i < rounds; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace guitest
