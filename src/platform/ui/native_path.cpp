// SPDX-License-Identifier: MIT
#include "platform/ui/native_path.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

namespace vcl {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

bool Exists(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` whose decoded name is `part`, if any.
std::string FindDecoded(const std::string& folder, const QString& part)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir)
        return {};
    while (const dirent* entry = readdir(dir.get())) {
        if (QFile::decodeName(entry->d_name) == part)
            return entry->d_name;
    }
    return {};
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
        if (!Exists(current + "/" + name)) {
            std::string found = FindDecoded(folder, part);
            if (!found.empty())
                name = std::move(found);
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

}  // namespace vcl
