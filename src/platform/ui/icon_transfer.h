// SPDX-License-Identifier: MIT
#pragma once
// Pictures leaving the window: for the clipboard and for drags to other
// programs, as an image with its alpha and as a PNG file.

#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>

class QMimeData;

namespace sys {
class TemporaryFolder;
}

namespace ui {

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
    std::unique_ptr<sys::TemporaryFolder> dir_;
};

}  // namespace ui
