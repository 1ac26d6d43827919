// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/instance_lock.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
public:
    // A null value removes the variable. The name is kept as a pointer and must outlive the
    // object, as the string literals used here do.
    EnvVar(const char* name, const std::string* value) : name_(name)
    {
        // Copied before the variable is changed, because setenv and unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // Puts the variable back as it was, so one case cannot affect the next.
    ~EnvVar()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was not set, which differs from being set to an empty string: the
    // first is unset again, the second restored.
    std::optional<std::string> old_;
};

// Creates the folder with exactly these permissions. They are set in a second step because the
// umask narrows the mode of a newly created folder.
fs::path Folder(const fs::path& path, fs::perms perms)
{
    fs::create_directories(path);
    fs::permissions(path, perms, fs::perm_options::replace);
    return path;
}

TEST(InstanceLockFolder, UsesOnlyFoldersNobodyElseCanWriteTo)
{
    const fs::path base = fixtures::TempDir("lock-folder");
    const fs::path privateRuntime = Folder(base / "run", fs::perms::owner_all);
    const fs::path openRuntime = Folder(base / "open", fs::perms::all);
    const fs::path linkRuntime = base / "link";
    fs::create_directory_symlink(privateRuntime, linkRuntime);
    const fs::path home = Folder(base / "home", fs::perms::owner_all);
    const fs::path openCache = Folder(base / "opencache", fs::perms::owner_all);
    Folder(openCache / "sowilak", fs::perms::all);  // someone widened it
    const fs::path linkedCache = Folder(base / "linkedcache", fs::perms::owner_all);
    fs::create_directory_symlink(privateRuntime, linkedCache / "sowilak");
    const fs::path openParent = Folder(base / "openparent", fs::perms::all);  // a world-writable ~/.cache
    const fs::path realCache = Folder(base / "realcache", fs::perms::owner_all);
    const fs::path cacheLink = base / "cachelink";  // ~/.cache kept on another disk
    fs::create_directory_symlink(realCache, cacheLink);
    const fs::path temp = Folder(base / "tmp", fs::perms::all);
    const fs::path takenTemp = Folder(base / "takentmp", fs::perms::all);
    // The fallback in the temporary folder carries the effective user id in its name, so users
    // sharing that folder get different names.
    const std::string uid = std::to_string(geteuid());
    Folder(takenTemp / ("sowilak-" + uid), fs::perms::all);  // someone was there first

    const std::string fallback = (home / ".cache" / "sowilak").string();
    const std::string tempFallback = (temp / ("sowilak-" + uid)).string();
    // An empty optional leaves the variable unset; an empty folder means that no usable folder is
    // expected. Without a tmp of its own a case uses the shared temp.
    struct Case {
        const char* name;
        std::optional<std::string> runtime;
        std::optional<std::string> cache;
        std::optional<std::string> home;
        std::optional<std::string> folder;
        fs::path tmp = {};
    };
    // The order expected is the runtime folder, then the cache folder or ~/.cache, then the
    // temporary folder. A widened or linked "sowilak" folder, or a cache folder open to others,
    // moves the choice on to the temporary one, while a link to a private cache folder is
    // accepted. When the last name is taken by an open folder, there is no answer.
    const Case cases[] = {
        {"private runtime folder", privateRuntime.string(), {}, home.string(), privateRuntime.string()},
        {"world-writable runtime", openRuntime.string(), {}, home.string(), fallback},
        {"runtime is a link", linkRuntime.string(), {}, home.string(), fallback},
        {"runtime missing", (base / "none").string(), {}, home.string(), fallback},
        {"runtime relative", std::string("run"), {}, home.string(), fallback},
        {"no runtime", {}, {}, home.string(), fallback},
        {"cache folder given", {}, (base / "cache").string(), home.string(), (base / "cache" / "sowilak").string()},
        {"cache folder is a link", {}, cacheLink.string(), home.string(), (cacheLink / "sowilak").string()},
        {"our folder widened", {}, openCache.string(), home.string(), tempFallback},
        {"our folder is a link", {}, linkedCache.string(), home.string(), tempFallback},
        {"cache open to all", {}, openParent.string(), home.string(), tempFallback},
        {"no home", {}, {}, {}, tempFallback},
        {"relative home", {}, {}, std::string("home"), tempFallback},
        {"temporary name taken", {}, {}, {}, {}, takenTemp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These objects last until the end of the round, so the call below sees the four variables
        // together, and they are restored before the next case.
        EnvVar runtime("XDG_RUNTIME_DIR", c.runtime ? &*c.runtime : nullptr);
        EnvVar cache("XDG_CACHE_HOME", c.cache ? &*c.cache : nullptr);
        EnvVar homeVar("HOME", c.home ? &*c.home : nullptr);
        const std::string tmp = (c.tmp.empty() ? temp : c.tmp).string();
        EnvVar tmpVar("TMPDIR", &tmp);
        EXPECT_EQ(shell::InstanceLockFolder(), c.folder);
    }
    // The test did not make these two folders itself; the calls above did. The mode must be
    // exactly 0700, with nothing for group or others.
    for (const std::string& made : {fallback, tempFallback}) {
        struct stat st {};
        ASSERT_EQ(stat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made << " is created private";
    }
}

TEST(InstanceLock, WorksWithoutAHome)
{
    // Open to everyone, as a shared temporary folder is, so the lock needs a private folder inside
    // it.
    const fs::path temp = Folder(fixtures::TempDir("lock-nohome") / "tmp", fs::perms::all);
    const std::string value = temp.string();
    EnvVar tmpVar("TMPDIR", &value);
    EnvVar runtime("XDG_RUNTIME_DIR", nullptr);
    EnvVar cache("XDG_CACHE_HOME", nullptr);
    EnvVar homeVar("HOME", nullptr);
    using shell::InstanceLockResult;
    EXPECT_EQ(shell::AcquireInstanceLock("BEZDOMNY"), InstanceLockResult::Acquired);
    // The same process asks again and is refused, which shows that the first call keeps its lock
    // after it returns.
    EXPECT_EQ(shell::AcquireInstanceLock("BEZDOMNY"), InstanceLockResult::HeldElsewhere);
}

TEST(InstanceLock, HeldOncePerNameAndRefusesBadNames)
{
    const fs::path runtime = Folder(fixtures::TempDir("lock") / "run", fs::perms::owner_all);
    const std::string value = runtime.string();
    EnvVar env("XDG_RUNTIME_DIR", &value);
    using shell::InstanceLockResult;
    EXPECT_EQ(shell::AcquireInstanceLock("SOWILAK"), InstanceLockResult::Acquired);
    EXPECT_EQ(shell::AcquireInstanceLock("SOWILAK"), InstanceLockResult::HeldElsewhere);
    // Locks of different names do not get in each other's way.
    EXPECT_EQ(shell::AcquireInstanceLock("INNY"), InstanceLockResult::Acquired);
    // The name becomes part of a file name, so an empty one, a dot step or one with a slash must
    // be refused before it can lead out of the folder.
    for (const char* bad : {"", ".", "..", "a/b", "/etc/passwd"})
        EXPECT_EQ(shell::AcquireInstanceLock(bad), InstanceLockResult::Failed) << bad;

    // A lock file replaced by a link is not followed.
    fs::create_symlink("/etc/hostname", runtime / "LINKED.lock");
    // The answer is Failed, not HeldElsewhere, so a caller can tell a lock it could not try from
    // one that is taken.
    EXPECT_EQ(shell::AcquireInstanceLock("LINKED"), InstanceLockResult::Failed);
    // The file is named after the lock with ".lock" added and lies directly in the runtime folder.
    EXPECT_TRUE(fs::exists(runtime / "SOWILAK.lock"));
}

}  // namespace
