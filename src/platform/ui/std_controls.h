// SPDX-License-Identifier: MIT
#pragma once
// Push button and one-line edit box.

#include <functional>
#include <string>

#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/types.h"

namespace ui {

// Thin wrappers that let callers use UTF-8 std::string text, plain coordinates and a handler field
// instead of Qt's own types and signals. They keep no copy of the text: captions, edit text and
// hints live in the Qt base class and are converted on each call.
class TButton : public QPushButton {
public:
    explicit TButton(QWidget* parent);

    void SetCaption(const std::string& caption) { setText(QString::fromUtf8(caption)); }
    std::string Caption() const { return text().toStdString(); }
    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

    // May stay empty: the click is then ignored. It is looked up at each click, so it can be set
    // or replaced after construction.
    std::function<void(TObject*)> OnClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent);

    void SetText(const std::string& text) { setText(QString::fromUtf8(text)); }
    // The text as UTF-8.
    std::string Text() const { return text().toStdString(); }
    void SetAlignment(TAlignment alignment);
    // Shown as a tool tip.
    void SetHint(const std::string& hint) { setToolTip(QString::fromUtf8(hint)); }
    std::string Hint() const { return toolTip().toStdString(); }
    // `height` is in pixels and its sign is ignored.
    void SetFontSpec(const std::string& family, int height);
    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }
};

}  // namespace ui
