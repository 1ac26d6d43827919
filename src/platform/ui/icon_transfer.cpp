// SPDX-License-Identifier: MIT
#include "platform/ui/icon_transfer.h"

#include <cstring>
#include <vector>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "system/safe_file.h"

namespace ui {
namespace {

// Packs a picture for other programs and writes files into a private temporary folder that is made
// at the first write. A path returned by WriteFile can be passed to ImageMimeData, which offers it
// as a URL beside the pixels and the PNG bytes. The URL is only a reference, so the TPrivateFolder
// has to live as long as a receiver may read the file.
const QString kPngType = QStringLiteral("image/png");

}  // namespace

std::unique_ptr<QMimeData> ImageMimeData(const QImage& image, const QByteArray& png, const QString& file)
{
    auto data = std::make_unique<QMimeData>();
    data->setImageData(image);
    if (!png.isEmpty())
        data->setData(kPngType, png);
    if (!file.isEmpty())
        data->setUrls({QUrl::fromLocalFile(file)});
    return data;
}

TPrivateFolder::TPrivateFolder() = default;
// Defined here because unique_ptr needs the complete TemporaryFolder to destroy it.
TPrivateFolder::~TPrivateFolder() = default;

QString TPrivateFolder::Path() const
{
    return dir_ ? QFile::decodeName(QByteArray::fromStdString(dir_->Path())) : QString();
}

std::optional<QString> TPrivateFolder::WriteFile(const QString& name, const QByteArray& bytes)
{
    // The name must be a single path component, or the file could land outside the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return std::nullopt;
    if (!dir_) {
        // Mode 0700: no one else can put a link where our file goes.
        dir_ = sys::TemporaryFolder::Make(QFile::encodeName(QDir::tempPath()).toStdString(), "sowilak-");
        if (!dir_)
            return std::nullopt;
    }
    const QString path = Path() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
    // QFile buffers, so a full disk may show only at the flush; a partial file is removed.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        file.remove();
        return std::nullopt;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        file.remove();
        return std::nullopt;
    }
    return path;
}

}  // namespace ui
