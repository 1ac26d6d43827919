// SPDX-License-Identifier: MIT
// What a desktop user expects of the window besides its own buttons,
// grid and size box: shortcuts, copying and dragging icons out, tool tips over the
// grid's cells. None of it changes a visible text or a saved file.
#include "app/form1.h"

#include <filesystem>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QShortcut>

#include "app/image_hint.h"
#include "platform/shell/icon_extractor.h"
#include "platform/ui/icon_transfer.h"

namespace {

// Bytes of a dragged file's base name kept, so that with the number, the
// edge and the extension it stays within a file name's 255 bytes.
constexpr qsizetype kMaxBaseNameBytes = 200;
const char* const kUnnamedBase = "ikona";

}  // namespace

QString IconFileName(const std::string& path, int number, int edge)
{
    // BASE-NUMBER-EDGE.png, as the command-line tool names its files.
    QString base = QFile::decodeName(QByteArray::fromStdString(std::filesystem::path(path).stem().string()));
    while (QFile::encodeName(base).size() > kMaxBaseNameBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    if (base.isEmpty())
        base = QString::fromUtf8(kUnnamedBase);
    return QStringLiteral("%1-%2-%3.png").arg(base).arg(number).arg(edge);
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
        DragFolder.WriteFile(IconFileName(CurrentFile, Index, picture->image.width()), picture->png);
    return ui::ImageMimeData(picture->image, picture->png, file.value_or(QString()));
}

std::string TForm1::ListBox1ItemHint(ui::TObject*, int Index)
{
    return app::IconImagesHint(Index, shell::DescribeIcon(CurrentFile, Index));
}
