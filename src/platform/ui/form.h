// SPDX-License-Identifier: MIT
#pragma once
// A top-level window laid out in 96-dpi units with a fixed client size.
// Close requests, dropped files and creation are routed to the program's
// handlers.

#include <functional>
#include <string>

#include <QWidget>

#include "platform/ui/types.h"

class QMimeData;

namespace ui {

class TApplication;

class TForm : public QWidget {
public:
    explicit TForm(TApplication& owner);

    // The application the form belongs to: the one way a form reaches it.
    TApplication& Owner() const { return owner_; }
    ~TForm() override;

    void SetCaption(const std::string& caption);
    std::string Caption() const;

    // Fixed client area; the frame cannot be resized or maximised.
    void SetClientSize(int width, int height);
    int ClientWidth() const { return width(); }
    int ClientHeight() const { return height(); }

    // Position of the outer frame.
    int Left() const { return frameGeometry().left(); }
    int Top() const { return frameGeometry().top(); }
    void SetLeft(int left) { move(left, Top()); }
    void SetTop(int top) { move(Left(), top); }

    void SetColor(TColor color);
    TColor Color() const { return color_; }

    // Font by family and height (negative: a pixel size at 96 dpi).
    void SetFontSpec(const std::string& family, int height);

    // Files dropped on the form arrive as WM_DROPFILES through Dispatch.
    void DragAcceptFiles(bool accept);

    // Takes dropped data as a drop does: the local files it names reach
    // Dispatch as WM_DROPFILES once control returns to the event loop.
    // False when it names no local file.
    bool DropMimeData(const QMimeData& data);

    // The message dispatcher; the base handles nothing by itself.
    virtual void Dispatch(TMessage& message);

    // Runs OnCreate; called by the application once the form is built.
    void DoCreate();

    // Asks OnCloseQuery; true when the form may close.
    bool CloseQuery();

    std::function<void(TObject*)> OnCreate;
    std::function<void(TObject*, bool&)> OnCloseQuery;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    TApplication& owner_;

private:
    bool AcceptsDrag(const QDropEvent& event) const;

    TColor color_ = clBtnFace;
};

}  // namespace ui
