// SPDX-License-Identifier: MIT
// What a desktop user expects of the window besides its described
// controls: shortcuts, copying and dragging icons out, tool tips over the
// grid's cells. None of it changes a visible text or a saved file.
#include "app/form1.h"

#include <filesystem>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMimeData>
#include <QShortcut>

#include "catalogue/image_hint.h"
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
        QObject::connect(shortcut, &QShortcut::activated, this, [action] { vcl::CallHandler(action); });
    };
    add(Qt::CTRL | Qt::Key_O, [this] { Button1->click(); });
    add(Qt::CTRL | Qt::Key_S, [this] { Button2->click(); });
    // Asks the close question as any other close request does.
    add(Qt::CTRL | Qt::Key_Q, [this] { close(); });
    // The size box keeps Ctrl+C for its own text.
    add(Qt::CTRL | Qt::Key_C, [this] { CopyIcon(); });
}

QImage TForm1::IconPicture(int index)
{
    if (index < 0)
        return {};
    gfx::TIcon icon;
    icon.SetHandle(ExtractIconAt(CurrentFile, index, GetIconSize(true)));
    return vcl::IconToImage(icon);
}

void TForm1::CopyIcon()
{
    const QImage image = IconPicture(ListBox1->ItemIndex());
    if (image.isNull())
        return;
    QGuiApplication::clipboard()->setMimeData(vcl::ImageMimeData(image, vcl::EncodePng(image)).release());
}

std::unique_ptr<QMimeData> TForm1::ListBox1StartDrag(vcl::TObject*, int Index)
{
    const QImage image = IconPicture(Index);
    if (image.isNull())
        return nullptr;
    const QByteArray png = vcl::EncodePng(image);
    // Without the file (the temporary folder is full or gone) the image
    // still goes to programs that take pictures.
    const std::optional<QString> file = png.isEmpty()
                                            ? std::nullopt
                                            : DragFolder.WriteFile(IconFileName(CurrentFile, Index, image.width()), png);
    return vcl::ImageMimeData(image, png, file.value_or(QString()));
}

std::string TForm1::ListBox1ItemHint(vcl::TObject*, int Index)
{
    return catalogue::IconImagesHint(Index, shell::DescribeIcon(CurrentFile, Index));
}
