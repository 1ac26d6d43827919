// SPDX-License-Identifier: MIT
#include "platform/ui/form.h"

#include <memory>

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPalette>

#include "platform/shell/drop_files.h"
#include "platform/ui/application.h"

namespace ui {
namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// A drop waiting to be delivered; released here if the form never gets
// to read it (destroyed first) or its handler forgot to finish it.
struct PendingDrop {
    explicit PendingDrop(shell::HDROP h) : handle(h) {}
    PendingDrop(const PendingDrop&) = delete;
    PendingDrop& operator=(const PendingDrop&) = delete;
    ~PendingDrop() { shell::ReleaseAbandonedDrop(handle); }
    shell::HDROP handle;
};

// Opening a file leaves it where it is: a drop is taken as a copy (or a
// link), never as a move, which would tell the source it may delete the
// file. False when the source offers neither.
bool TakeAsCopy(QDropEvent& event)
{
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event.possibleActions() & action) {
            event.setDropAction(action);
            event.accept();
            return true;
        }
    }
    event.ignore();
    return false;
}

}  // namespace

TForm::TForm(TApplication& owner)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      owner_(owner)
{
    setAutoFillBackground(true);
    SetColor(clBtnFace);
}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& caption)
{
    setWindowTitle(QString::fromUtf8(caption));
}

std::string TForm::Caption() const
{
    return windowTitle().toStdString();
}

void TForm::SetClientSize(int width, int height)
{
    setFixedSize(width, height);
}

void TForm::SetColor(TColor color)
{
    color_ = color;
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(color));
    setPalette(p);
}

void TForm::SetFontSpec(const std::string& family, int height)
{
    QFont f(QString::fromStdString(family));
    f.setPixelSize(height < 0 ? -height : height);
    setFont(f);
}

void TForm::DragAcceptFiles(bool accept)
{
    setAcceptDrops(accept);
}

void TForm::Dispatch(TMessage&) {}

void TForm::DoCreate()
{
    if (OnCreate)
        OnCreate(this);
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(this, canClose);
    return canClose;
}

void TForm::closeEvent(QCloseEvent* event)
{
    bool canClose = false;
    CallHandler([&] { canClose = CloseQuery(); });
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    if (owner_.MainForm() == this)
        owner_.Terminate();
}

bool TForm::AcceptsDrag(const QDropEvent& event) const
{
    // A picture dragged out of this window is not a file to open here.
    const auto* source = qobject_cast<const QWidget*>(event.source());
    if (source && (source == this || isAncestorOf(source)))
        return false;
    return event.mimeData()->hasFormat(kUriList);
}

void TForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptsDrag(*event))
        TakeAsCopy(*event);
    else
        event->ignore();
}

void TForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (AcceptsDrag(*event))
        TakeAsCopy(*event);
    else
        event->ignore();
}

void TForm::dropEvent(QDropEvent* event)
{
    if (!AcceptsDrag(*event) || !(event->possibleActions() & (Qt::CopyAction | Qt::LinkAction))) {
        event->ignore();
        return;
    }
    if (DropMimeData(*event->mimeData()))
        TakeAsCopy(*event);
    else
        event->ignore();
}

bool TForm::DropMimeData(const QMimeData& dropped)
{
    // The raw list keeps names that are not valid UTF-8 intact.
    const QByteArray raw = dropped.data(kUriList);
    std::vector<std::string> names =
        shell::FileNamesFromUriList(std::string_view(raw.constData(), static_cast<size_t>(raw.size())));
    if (names.empty())
        return false;

    // Delivered after the drag has ended, as a posted message, so the
    // handler's message boxes do not hold up the drag source.
    auto pending = std::make_shared<PendingDrop>(shell::CreateDrop(std::move(names)));
    QMetaObject::invokeMethod(
        this,
        [this, pending] {
            TMessage message;
            message.Msg = WM_DROPFILES;
            message.WParam = pending->handle;
            CallHandler([&] { Dispatch(message); });
        },
        Qt::QueuedConnection);
    return true;
}

}  // namespace ui
