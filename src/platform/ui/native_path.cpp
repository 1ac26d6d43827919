// SPDX-License-Identifier: MIT
#include "platform/ui/native_path.h"

#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include "system/errors.h"

namespace ui {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The entries of `folder` whose decoded name is `part`; the scan stops at
// the second, which already makes the name ambiguous.
std::vector<std::string> FindDecoded(const std::string& folder, const QString& part)
{
    std::vector<std::string> found;
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return found;
    while (const dirent* entry = readdir(dir.get())) {
        if (QFile::decodeName(entry->d_name) == part) {
            found.emplace_back(entry->d_name);
            if (found.size() > 1)
                break;
        }
    }
    return found;
}

}  // namespace

std::string ResolveNativePath(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    std::string current;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const std::string folder = current.empty() ? std::string("/") : current;
        std::string name = QFile::encodeName(part).toStdString();
        // Bytes that are not valid UTF-8 are shown as U+FFFD, so several
        // names may show alike; only then is the folder searched, and a
        // name that could mean two files is never guessed.
        if (part.contains(QChar::ReplacementCharacter) || !Exists(current + "/" + name)) {
            std::vector<std::string> found = FindDecoded(folder, part);
            if (found.size() > 1)
                throw sys::Exception("Cannot tell which file \"" + part.toStdString() + "\" in \"" +
                                     QFile::decodeName(QByteArray::fromStdString(folder)).toStdString() +
                                     "\" is meant: several names there differ only in characters that "
                                     "cannot be shown. Rename them and try again.");
            if (found.size() == 1)
                name = std::move(found.front());
        }
        current += "/" + name;
    }
    return current.empty() ? std::string("/") : current;
}

bool FileExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace ui
