// SPDX-License-Identifier: MIT
#include "platform/ui/icon_transfer.h"

#include <cstdint>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "export/bitmap.h"

namespace vcl {
namespace {

const QString kPngType = QStringLiteral("image/png");

}  // namespace

QImage IconToImage(const gfx::TIcon& icon)
{
    if (icon.Empty())
        return {};
    pictures::TBitmap bitmap;
    bitmap.Assign(icon);
    const gfx::Dib& dib = bitmap.Pixels();
    if (dib.bitCount != 32 || dib.Empty() || dib.bits.size() < dib.Stride() * static_cast<size_t>(dib.height))
        return {};
    // Bytes B, G, R, A, premultiplied, bottom row first.
    QImage image(dib.width, dib.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    for (int y = 0; y < dib.height; ++y) {
        const uint8_t* in = dib.Row(dib.height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < dib.width; ++x, in += 4)
            out[x] = qRgba(in[2], in[1], in[0], in[3]);
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

QByteArray EncodePng(const QImage& image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Straight alpha, so the file holds RGBA whatever the icon shows.
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32)))
        return {};
    return bytes;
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
    return dir_ ? dir_->path() : QString();
}

std::optional<QString> TPrivateFolder::WriteFile(const QString& name, const QByteArray& bytes)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return std::nullopt;
    if (!dir_) {
        // Made with mode 0700 by QTemporaryDir: no one else can put a
        // link where our file goes.
        auto made = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sowilak-XXXXXX"));
        if (!made->isValid())
            return std::nullopt;
        dir_ = std::move(made);
    }
    const QString path = dir_->filePath(name);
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
