// SPDX-License-Identifier: MIT
#include "platform/ui/std_controls.h"

#include <QKeyEvent>

#include "platform/ui/application.h"

namespace ui {

// Builds on Qt's push button and line edit, turning Qt's clicked signal into a call of OnClick and
// mapping plain alignment and font values to Qt's. Mouse, Space and Enter all end in that one
// signal.
TButton::TButton(QWidget* parent) : QPushButton(parent)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        CallHandler([this] {
            if (OnClick)
                OnClick(this);
        });
    });
}

void TButton::keyPressEvent(QKeyEvent* event)
{
    // Enter and Return press the focused button, as Space does.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric pad carries KeypadModifier, so that flag is masked out before requiring
    // that no modifier is held.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        // Repeats are accepted but do not click, so holding Enter down presses once.
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::SetAlignment(TAlignment alignment)
{
    switch (alignment) {
    case TAlignment::taLeftJustify:
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        break;
    case TAlignment::taRightJustify:
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        break;
    case TAlignment::taCenter:
        setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        break;
    }
}

void TEdit::SetFontSpec(const std::string& family, int height)
{
    QFont f(QString::fromStdString(family));
    // Only the magnitude of the height counts: -13 and 13 both give 13 pixels.
    f.setPixelSize(height < 0 ? -height : height);
    setFont(f);
}

}  // namespace ui
