// SPDX-License-Identifier: MIT
#pragma once
// Answers the modal boxes and file dialogs a handler opens, recording what
// each box showed.

#include <functional>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QFileDialog;

namespace ui {
class TForm;
}

namespace guitest {

struct BoxRecord {
    std::string text;
    std::string caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    // Outer width of the box as shown, logical units.
    int width = 0;
    // What the test noted while the box was open (see onBox).
    std::string note;
};

class ModalAnswerer {
public:
    // Boxes are answered with `answer` (the default button when the box has
    // no such button).
    explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~ModalAnswerer();

    // Called for each file dialog; it must accept or reject the dialog.
    std::function<void(QFileDialog*)> onFileDialog;
    // Called with each box just before it is answered.
    std::function<void(BoxRecord&)> onBox;

    std::vector<BoxRecord> boxes;
    int fileDialogs = 0;
    // Whether each file dialog was for saving, in order.
    std::vector<bool> savingDialogs;

private:
    void Poll();

    QMessageBox::StandardButton answer_;
    QTimer timer_;
    std::vector<QPointer<QWidget>> handled_;
};

// Fills in a file dialog's name box with `name` and accepts it.
void ChooseInDialog(QFileDialog* dialog, const QString& name);

// Drops the files on the widget as a file manager would (a text/uri-list
// with percent escapes) and lets the drop message arrive.
void DropFiles(ui::TForm* target, const std::vector<std::string>& paths);

// Sends a left click at a point of the widget (logical units).
void Click(QWidget* target, QPointF at);
void PressKey(QWidget* target, int key);

// Lets queued events and paints run.
void ProcessEvents(int rounds = 5);

}  // namespace guitest
