// SPDX-License-Identifier: MIT
#pragma once
// A per-user lock that marks the one running instance of the program. It
// is an advisory lock on a file in a folder only the user can write to;
// the system releases it when the process ends, however it ends.

#include <optional>
#include <string>

namespace shell {

enum class InstanceLockResult {
    Acquired,       // this process now holds the lock for its whole life
    HeldElsewhere,  // another process holds it
    Failed,         // no safe folder, a bad name or an I/O error
};

// The folder the lock files live in: $XDG_RUNTIME_DIR when it is a real
// folder owned by the user and closed to others, else a private folder
// "sowilak" under the user's cache folder (created 0700, then checked the
// same way), else a private folder "sowilak-UID" under $TMPDIR or /tmp.
// Nothing when none is safe: only then does the program run unlocked.
std::optional<std::string> InstanceLockFolder();

// Takes the lock called `name` (no slash, not "." or ".."). The descriptor
// is kept open until the process ends.
InstanceLockResult AcquireInstanceLock(const std::string& name);

}  // namespace shell
