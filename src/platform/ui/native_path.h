// SPDX-License-Identifier: MIT
#pragma once
// File names as the system stores them: bytes, not necessarily UTF-8. Qt
// shows them decoded; these turn a shown name back into the real bytes.

#include <string>

#include <QString>

namespace ui {

// The native bytes of an absolute or relative path chosen in a widget:
// each part that does not exist as encoded is looked up among its folder's
// entries by its decoded form. Parts that match nothing stay encoded.
// Throws sys::Exception when a part shows alike for several entries (their
// bytes differ only where they are not valid UTF-8): never another file.
std::string ResolveNativePath(const QString& path);

// True when the path names an existing file that is not a folder; links
// are followed.
bool FileExists(const std::string& path);

}  // namespace ui
