// SPDX-License-Identifier: MIT
#include "platform/shell/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

// A folder is safe when it is not a link, is a folder, belongs to this
// user and nobody else may write into it.
bool IsPrivateFolder(const std::string& path)
{
    struct stat st {};
    if (path.empty() || path.front() != '/' || lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> Env(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// Creates the folder 0700 when missing; an existing one is only checked.
bool MakePrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

// The descriptors of held locks; never closed, so the lock lasts as long
// as the process.
std::vector<int>& HeldLocks()
{
    static std::vector<int> held;
    return held;
}

}  // namespace

namespace {

// "sowilak" in the user's cache folder. The cache folder may be a link
// (often to another disk) and shared-readable, but it must be the user's
// own folder and closed to others' writes, or they could swap ours.
std::optional<std::string> CacheLockFolder()
{
    std::optional<std::string> cache = Env("XDG_CACHE_HOME");
    if (!cache || cache->front() != '/') {
        const auto home = Env("HOME");
        if (!home || home->front() != '/')
            return std::nullopt;
        cache = *home + "/.cache";
    }
    if (mkdir(cache->c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st {};
    if (stat(cache->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    const std::string folder = *cache + "/sowilak";
    if (!MakePrivateFolder(folder))
        return std::nullopt;
    return folder;
}

// "sowilak-UID" in the system's temporary folder, for when the user has no
// usable home; someone else holding that name leaves no folder.
std::optional<std::string> TempLockFolder()
{
    std::optional<std::string> temp = Env("TMPDIR");
    if (!temp || temp->front() != '/')
        temp = "/tmp";
    const std::string folder = *temp + "/sowilak-" + std::to_string(geteuid());
    if (!MakePrivateFolder(folder))
        return std::nullopt;
    return folder;
}

}  // namespace

std::optional<std::string> InstanceLockFolder()
{
    if (const auto runtime = Env("XDG_RUNTIME_DIR"); runtime && IsPrivateFolder(*runtime))
        return runtime;
    if (auto cache = CacheLockFolder())
        return cache;
    return TempLockFolder();
}

InstanceLockResult AcquireInstanceLock(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return InstanceLockResult::Failed;
    const std::optional<std::string> folder = InstanceLockFolder();
    if (!folder)
        return InstanceLockResult::Failed;

    const std::string path = *folder + "/" + name + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceLockResult::Failed;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return InstanceLockResult::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? InstanceLockResult::HeldElsewhere : InstanceLockResult::Failed;
    }
    HeldLocks().push_back(fd);
    return InstanceLockResult::Acquired;
}

}  // namespace shell
