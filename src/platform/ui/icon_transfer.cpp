// SPDX-License-Identifier: MIT
#include "platform/ui/icon_transfer.h"

#include <cstring>
#include <vector>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "export/bitmap.h"
#include "export/rgba_png.h"
#include "export/safe_file.h"

namespace vcl {
namespace {

const QString kPngType = QStringLiteral("image/png");

}  // namespace

std::optional<IconPicture> PictureOfIcon(const gfx::TIcon& icon)
{
    if (icon.Empty())
        return std::nullopt;
    pictures::TBitmap bitmap;
    bitmap.Assign(icon);
    const pictures::RgbaRows rows = pictures::StraightRgba(bitmap);
    std::vector<uint8_t> file;
    pictures::WriteRgbaPng(rows, file);

    // Bytes R, G, B, A in this order whatever the machine's byte order.
    IconPicture picture;
    picture.image = QImage(static_cast<int>(rows.width), static_cast<int>(rows.height), QImage::Format_RGBA8888);
    if (picture.image.isNull())
        return std::nullopt;
    const size_t rowBytes = static_cast<size_t>(rows.width) * 4;
    for (uint32_t y = 0; y < rows.height; ++y)
        std::memcpy(picture.image.scanLine(static_cast<int>(y)), rows.bytes.data() + y * rowBytes, rowBytes);
    picture.png = QByteArray(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
    return picture;
}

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
TPrivateFolder::~TPrivateFolder() = default;

QString TPrivateFolder::Path() const
{
    return dir_ ? QFile::decodeName(QByteArray::fromStdString(dir_->Path())) : QString();
}

std::optional<QString> TPrivateFolder::WriteFile(const QString& name, const QByteArray& bytes)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return std::nullopt;
    if (!dir_) {
        // Mode 0700: no one else can put a link where our file goes.
        dir_ = pictures::TemporaryFolder::Make(QFile::encodeName(QDir::tempPath()).toStdString(), "sowilak-");
        if (!dir_)
            return std::nullopt;
    }
    const QString path = Path() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::nullopt;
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

}  // namespace vcl
