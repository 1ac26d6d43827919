// SPDX-License-Identifier: MIT
#pragma once
// Icons leaving the window as pictures: for the clipboard and for drags to
// other programs, as an image with its alpha and as a PNG file.

#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>

#include "platform/graphics/ticon.h"

class QMimeData;

namespace pictures {
class TemporaryFolder;
}

namespace vcl {

// An icon ready to leave the window: its pixels with straight alpha, as
// an image and as an 8-bit RGBA PNG file, rendered as every save renders
// it (an icon without alpha is opaque where its mask is clear). The same
// bytes as the command-line tool's RGBA PNG of that icon and edge.
struct IconPicture {
    QImage image;
    QByteArray png;
};

// Nothing for an empty icon; throws what the rendering or the writer
// throws.
std::optional<IconPicture> PictureOfIcon(const gfx::TIcon& icon);

// The image for other programs: as an image (Qt's own and image/png, the
// given PNG bytes) and, when `file` is given, as that local file.
std::unique_ptr<QMimeData> ImageMimeData(const QImage& image, const QByteArray& png, const QString& file = {});

// A folder only this user may enter, under the system's temporary folder,
// made at first use; it goes with everything in it when this goes, and on
// SIGINT or SIGTERM.
class TPrivateFolder {
public:
    TPrivateFolder();
    ~TPrivateFolder();
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    // Writes (or replaces) the file `name` in the folder; its full path,
    // or nothing when the folder or the file cannot be written.
    std::optional<QString> WriteFile(const QString& name, const QByteArray& bytes);

    // Empty until the folder was made.
    QString Path() const;

private:
    std::unique_ptr<pictures::TemporaryFolder> dir_;
};

}  // namespace vcl
