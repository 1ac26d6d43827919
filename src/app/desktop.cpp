// SPDX-License-Identifier: MIT
// What a desktop user expects of the window besides its own buttons,
// grid and size box: shortcuts, copying and dragging icons out, tool tips over the
// grid's cells. None of it changes a visible text or a saved file.
#include "app/form1.h"

#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QShortcut>

#include "app/image_hint.h"
#include "encoders/output_name.h"
#include "platform/shell/icon_extractor.h"
#include "platform/ui/icon_transfer.h"

std::string IconFileName(const std::string& path, const std::string& ref, int edge)
{
    const std::string base = encoders::OutputBase(path, encoders::BaseFrom::Stem, "ikona");
    return encoders::OutputName(base, {ref, std::to_string(edge)}, "png");
}

void TForm1::CreateShortcuts()
{
    // Keys only: no menu, no visible text.
    const auto add = [this](QKeyCombination keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [action] { ui::CallHandler(action); });
    };
    add(Qt::CTRL | Qt::Key_O, [this] { Button1->click(); });
    add(Qt::CTRL | Qt::Key_S, [this] { Button2->click(); });
    // Asks the close question as any other close request does.
    add(Qt::CTRL | Qt::Key_Q, [this] { close(); });
    // The size box keeps Ctrl+C for its own text.
    add(Qt::CTRL | Qt::Key_C, [this] { CopyIcon(); });
    // Shift+F10 asks the focused control for its context menu, as the
    // Menu key does.
    add(Qt::SHIFT | Qt::Key_F10, [] {
        QWidget* focused = QApplication::focusWidget();
        if (!focused)
            return;
        const QPoint at = focused->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, at, focused->mapToGlobal(at));
        QApplication::sendEvent(focused, &event);
    });
    // Enter in the size box shows the selected icon at the typed size, as
    // a click on it would.
    QObject::connect(Edit1.get(), &QLineEdit::returnPressed, this,
                     [this] { ui::CallHandler([this] { ListBox1Click(ListBox1.get()); }); });
}

std::optional<app::IconPicture> TForm1::PictureAtPreviewEdge(int index)
{
    if (index < 0)
        return std::nullopt;
    gfx::TIcon icon;
    icon.SetHandle(ExtractIconAt(CurrentFile, index, GetIconSize(true)));
    return app::PictureOfIcon(icon);
}

void TForm1::CopyIcon()
{
    const std::optional<app::IconPicture> picture = PictureAtPreviewEdge(ListBox1->ItemIndex());
    if (!picture)
        return;
    QGuiApplication::clipboard()->setMimeData(ui::ImageMimeData(picture->image, picture->png).release());
}

std::unique_ptr<QMimeData> TForm1::ListBox1StartDrag(ui::TObject*, int Index)
{
    const std::optional<app::IconPicture> picture = PictureAtPreviewEdge(Index);
    if (!picture)
        return nullptr;
    // Without the file (the temporary folder cannot be written) the image
    // still goes to programs that take pictures.
    const std::optional<QString> file =
        DragFolder.WriteFile(
        QFile::decodeName(QByteArray::fromStdString(
            IconFileName(CurrentFile, std::to_string(Index), picture->image.width()))),
        picture->png);
    return ui::ImageMimeData(picture->image, picture->png, file.value_or(QString()));
}

std::string TForm1::ListBox1ItemHint(ui::TObject*, int Index)
{
    return app::IconImagesHint(Index, shell::DescribeIcon(CurrentFile, Index));
}
