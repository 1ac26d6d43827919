// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "system/safe_file.h"
#include "system/errors.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Checks the ways of writing a file: replacing it, replacing many in a batch, writing in place,
// and working inside a folder held open. Each test has its own temporary folder and compares
// contents through ReadAll and names through Entries, which lists hidden files too, so a forgotten
// temporary shows up. Whatever would end or restrict the test program, such as a signal, a
// file-size limit or another user id, happens in a forked child that ends by _exit or a signal,
// and the parent judges its wait status and the files it left.
std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Entries(const fs::path& dir)
{
    // A directory is listed in no particular order, so the names are sorted to be comparable with
    // a literal list.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SafeFileTest : public ::testing::Test {
protected:
    // The fixture is constructed anew for each test, so no test sees another's files.
    fs::path dir = fixtures::TempDir("safefile");
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SafeFileTest, CreatesAndReplacesWithExactBytesAndNoLeftovers)
{
    const fs::path target = dir / "out.png";
    sys::WriteFileReplacing(target.string(), {1, 2, 3});
    EXPECT_EQ(ReadAll(target), (std::vector<uint8_t>{1, 2, 3}));
    // One byte over three: a tail left from the longer contents would show.
    sys::WriteFileReplacing(target.string(), {9});
    EXPECT_EQ(ReadAll(target), (std::vector<uint8_t>{9}));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"out.png"}));
}

TEST_F(SafeFileTest, ABatchReplacesNothingBeforeItsCommitAndKeepsEachFileSafe)
{
    using Bytes = std::vector<uint8_t>;
    // Three situations in one batch: a is new, b exists already, and c turns into a folder before
    // the commit.
    const fs::path a = dir / "a.ico", b = dir / "b.ico", c = dir / "c.ico";
    fixtures::WriteFile(b, {7});
    {
        sys::SafeBatch batch;
        // Add returns the file's place, which is also its index in what Commit returns.
        EXPECT_EQ(batch.Add(a.string(), {1}), 0u);
        EXPECT_EQ(batch.Add(b.string(), {2, 2}), 1u);
        EXPECT_EQ(batch.Add(c.string(), {3}), 2u);
        EXPECT_FALSE(fs::exists(a));
        EXPECT_EQ(ReadAll(b), Bytes{7});
        // One target becomes a folder meanwhile: only its rename fails.
        fs::create_directories(c / "inside");
        // One answer for each file in the order added: empty for success, otherwise the message.
        const auto errors = batch.Commit();
        ASSERT_EQ(errors.size(), 3u);
        EXPECT_EQ(errors[0], std::nullopt);
        EXPECT_EQ(errors[1], std::nullopt);
        ASSERT_TRUE(errors[2]);
        EXPECT_NE(errors[2]->find(c.string()), std::string::npos) << *errors[2];
        EXPECT_EQ(ReadAll(a), Bytes{1});
        EXPECT_EQ(ReadAll(b), (Bytes{2, 2}));
    }
    // The c.ico listed here is the folder that got in the way, not the file from the batch.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a.ico", "b.ico", "c.ico"})) << "no temporaries left";

    // What a single write refuses is refused when added.
    sys::SafeBatch refused;
    EXPECT_THROW(refused.Add(c.string(), {1}), sys::EFCreateError);
    // A batch dropped before its commit replaces nothing and leaves nothing.
    {
        // The end of this block destroys the batch without a commit, which must remove its
        // temporaries.
        sys::SafeBatch dropped;
        dropped.Add(b.string(), {9});
        dropped.Add((dir / "d.ico").string(), {9});
    }
    EXPECT_EQ(ReadAll(b), (Bytes{2, 2}));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"a.ico", "b.ico", "c.ico"}));
}

TEST_F(SafeFileTest, ALongBatchHoldsABoundedNumberOfTemporaries)
{
    // More than twice the bound, so the batch has to commit some files on its own while others are
    // still being added.
    const size_t total = sys::kMaxHeldTemporaries * 2 + 10;
    sys::SafeBatch batch;
    size_t mostHidden = 0;
    for (size_t i = 0; i < total; ++i) {
        batch.Add((dir / ("f" + std::to_string(i))).string(), {static_cast<uint8_t>(i)});
        size_t hidden = 0;
        for (const auto& name : Entries(dir))
            hidden += name.front() == '.';
        mostHidden = std::max(mostHidden, hidden);
    }
    EXPECT_LE(mostHidden, sys::kMaxHeldTemporaries);
    const auto errors = batch.Commit();
    ASSERT_EQ(errors.size(), total) << "one answer for every file, those committed on the way too";
    // Compares each answer with nullopt, so this counts the files that succeeded.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), std::nullopt), static_cast<long>(total));
    EXPECT_EQ(Entries(dir).size(), total);
    // The contents are the index cut to a byte: 300 - 256 = 44. The file exists only if total is
    // above 300, so the bound must not fall below 146.
    EXPECT_EQ(ReadAll(dir / "f300"), std::vector<uint8_t>{static_cast<uint8_t>(300)});
}

// Threads adding at once, past the bound, so that commits run in the
// adding threads while others add: every file gets its own answer at its
// own place, a failure in a commit made on the way included.
TEST_F(SafeFileTest, ThreadsAddingAtOnceGetEachFileAndEachAnswer)
{
    constexpr size_t kThreads = 4;
    // Each thread alone adds as many files as the bound allows, so together they pass it several
    // times.
    const size_t perThread = sys::kMaxHeldTemporaries;
    const fs::path blocked = dir / "blocked";
    sys::SafeBatch batch;
    // Takes place 0 before any thread starts; its target then becomes a folder, so its rename
    // fails in whichever commit reaches it.
    ASSERT_EQ(batch.Add(blocked.string(), {1}), 0u);
    fs::create_directories(blocked / "inside");
    // Half the names are there already, so that commits flush too.
    for (size_t i = 0; i < kThreads * perThread; i += 2)
        fixtures::WriteFile(dir / ("f" + std::to_string(i)), {0xEE});
    // Sized before the threads start, and each thread appends only to its own inner vector, so no
    // lock is needed.
    std::vector<std::vector<size_t>> places(kThreads);
    {
        // The jthreads join at the end of this block, so the commit below runs after every Add has
        // returned.
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (size_t k = 0; k < perThread; ++k) {
                    const size_t i = t * perThread + k;
                    // Both low bytes of the index are stored, as 44 and 1 for 300, so files whose
                    // indices differ by 256 still have different contents.
                    places[t].push_back(batch.Add((dir / ("f" + std::to_string(i))).string(),
                                                  {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}));
                }
            });
    }
    const auto errors = batch.Commit();
    ASSERT_EQ(errors.size(), kThreads * perThread + 1);
    ASSERT_TRUE(errors[0]) << "the folder in the way of the first file";
    EXPECT_NE(errors[0]->find(blocked.string()), std::string::npos) << *errors[0];
    for (size_t t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < perThread; ++k) {
            const size_t i = t * perThread + k;
            // Looked up by the place Add returned, since the threads' files are interleaved in the
            // batch.
            EXPECT_EQ(errors[places[t][k]], std::nullopt) << i;
            EXPECT_EQ(ReadAll(dir / ("f" + std::to_string(i))),
                      (std::vector<uint8_t>{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}))
                << i;
        }
    for (const auto& name : Entries(dir))
        EXPECT_NE(name.front(), '.') << "temporary left: " << name;
}

// A whole batch shows its set together or not at all: past the bound of a
// bounded batch nothing appears before the commit, a stop signal takes
// every file away, and a rename that fails takes back the new files.
TEST_F(SafeFileTest, AWholeBatchShowsItsSetTogetherOrNotAtAll)
{
    // Past the bound of an ordinary batch. The second half also needs f200 to be in the set, so
    // the bound must be at least 157.
    const size_t total = sys::kMaxHeldTemporaries + 44;
    const auto name = [&](const fs::path& folder, size_t i) { return (folder / ("f" + std::to_string(i))).string(); };
    {
        const fs::path out = dir / "signal";
        fs::create_directory(out);
        // The child writes one byte when all its files are added, so the parent neither looks nor
        // sends the signal too early.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            // A child inherits ignored signals, so the default action is set first and the removal
            // is installed over it.
            std::signal(SIGTERM, SIG_DFL);
            sys::RemoveTemporariesOnSignals();
            sys::SafeBatch batch(sys::SafeBatch::Held::Whole);
            for (size_t i = 0; i < total; ++i)
                batch.Add(name(out, i), {1});
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(4);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        // Blocks until the child is ready. If the child dies first this returns 0, because the
        // parent has closed its own writing end.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // The hidden temporaries may be there; names without a leading dot may not.
        size_t shown = 0;
        for (const auto& entry : Entries(out))
            shown += entry.front() != '.';
        EXPECT_EQ(shown, 0u) << "nothing appears before the commit";
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The child must die of the signal itself, so that whoever waits for it sees why it ended.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        EXPECT_EQ(Entries(out), std::vector<std::string>{});
    }
    {
        const fs::path out = dir / "failed";
        fs::create_directory(out);
        fixtures::WriteFile(out / "kept", {7});
        sys::SafeBatch batch(sys::SafeBatch::Held::Whole);
        // Added first, as the one file that replaces an existing one.
        batch.Add((out / "kept").string(), {8});
        for (size_t i = 0; i < total; ++i)
            batch.Add(name(out, i), {1});
        // A target that became a folder: its rename fails.
        fs::create_directories(out / "f200" / "inside");
        const auto errors = batch.Commit();
        ASSERT_EQ(errors.size(), total + 1);
        // Every new file answers with an error, even one whose own rename had worked, as the set
        // was taken back.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), std::nullopt), 1) << "only the replaced file went in";
        // A replaced file is not rolled back: the new 8 stays and the old 7 is gone.
        EXPECT_EQ(ReadAll(out / "kept"), std::vector<uint8_t>{8});
        EXPECT_EQ(Entries(out), (std::vector<std::string>{"f200", "kept"})) << "the new files are taken back";
    }
}

// A child that holds temporaries when the signal comes: it adds files to a
// batch, says so through a pipe, and waits. The signal must remove them
// and end the child as the signal would have.
TEST_F(SafeFileTest, EachSignalThatEndsTheProgramRemovesTheTemporariesFirst)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        // A folder for each signal, so that leftovers from one cannot be blamed on another.
        const fs::path out = dir / ("out-" + std::to_string(sig));
        fs::create_directory(out);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            // Resetting comes before RemoveTemporariesOnSignals; the other way round it would wipe
            // out the handlers just installed.
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
                std::signal(s, SIG_DFL);
            // No core file from SIGQUIT.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            sys::RemoveTemporariesOnSignals();
            sys::SafeBatch batch;
            for (int i = 0; i < 5; ++i)
                batch.Add((out / ("f" + std::to_string(i))).string(), {1, 2, 3});
            if (sig == SIGPIPE) {
                // A write to a pipe no one reads, from a worker thread as
                // the tool's output is written.
                int closed[2];
                // With the reading end closed, any write to this pipe raises SIGPIPE in the thread
                // that writes.
                if (::pipe(closed) != 0)
                    ::_exit(3);
                ::close(closed[0]);
                // The join never returns in the expected run: the thread either dies with the
                // process or pauses for good.
                std::thread([&] {
                    const char byte = 1;
                    // Readiness is announced before the failing write, as afterwards there may be
                    // no process left to do it. The files were all added earlier.
                    if (::write(ready[1], &byte, 1) != 1)
                        ::_exit(4);
                    for (;;)
                        if (::write(closed[1], &byte, 1) < 0)
                            ::pause();
                }).join();
            }
            const char byte = 1;
            // Reached for the signals that the parent sends; in the SIGPIPE case the worker has
            // already done this.
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(4);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // SIGPIPE comes from the child's own write, so nothing is sent for it.
        if (sig != SIGPIPE)
            ::kill(pid, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // An ordinary exit means the child's setup failed: 3 for the second pipe, 4 for the
        // message to the parent.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(Entries(out), std::vector<std::string>{}) << "temporaries left behind";
    }
}

// A stop signal that comes while a one-thread program writes with the
// signals held waits until the file is whole, then ends the program as
// it would have.
TEST_F(SafeFileTest, AStopSignalHeldOffActsOnceTheFileIsWhole)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        const fs::path out = dir / ("held-" + std::to_string(sig));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Set to default so that each signal would end the child at once if it were not held.
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
                std::signal(s, SIG_DFL);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            {
                // The signal is raised before the write begins and stays pending, so a hold that
                // did not work would leave no file at all. It acts when this object is destroyed.
                const sys::StopSignalsHeld held;
                ::raise(sig);
                sys::WriteFileInPlace(out.string(), std::vector<uint8_t>(100000, 0x5A));
            }
            ::_exit(0);  // not reached: the signal acts as the hold ends
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), sig);
        // Every byte must be there, although the signal was already pending when the first was
        // written.
        EXPECT_EQ(ReadAll(out), std::vector<uint8_t>(100000, 0x5A));
    }
}

TEST_F(SafeFileTest, NamesUpToTheSystemsLongestAreWrittenSingleAndInABatch)
{
    // 255 bytes is the longest name; the last case cuts its temporary's
    // share of it inside a two-byte letter.
    for (const std::string& name : {std::string(246, 'a') + ".png", std::string(251, 'b') + ".png",
                                     std::string(240, 'c') + "\u0142\u0142\u0142\u0142\u0142.png"}) {
        // The names are 250, 255 and 254 bytes long; the five two-byte letters of the last one
        // count for ten.
        SCOPED_TRACE(name.size());
        sys::WriteFileReplacing((dir / name).string(), {1});
        // The first write creates the file and the second replaces it, so both paths must find a
        // temporary name that fits the limit.
        sys::WriteFileReplacing((dir / name).string(), {2});
        EXPECT_EQ(ReadAll(dir / name), std::vector<uint8_t>{2});
        fs::remove(dir / name);
        sys::SafeBatch batch;
        batch.Add((dir / name).string(), {3});
        // One file, one empty answer.
        EXPECT_EQ(batch.Commit(), std::vector<std::optional<std::string>>{std::nullopt});
        EXPECT_EQ(ReadAll(dir / name), std::vector<uint8_t>{3});
        fs::remove(dir / name);
    }
    EXPECT_EQ(Entries(dir), std::vector<std::string>{});
}

TEST_F(SafeFileTest, KeepsThePermissionsOfTheFileItReplaces)
{
    const fs::path target = dir / "kept.bmp";
    fixtures::WriteFile(target, {0});
    ::chmod(target.c_str(), 0640);
    sys::WriteFileReplacing(target.string(), {1, 2});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mode comes from the replaced file, not from the umask.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SafeFileTest, NewFilesTakeTheUmaskEvenWhenWrittenFromManyThreads)
{
    // The mode a direct write would give. Reading the umask means setting
    // it for a moment, so threads reading it at once saw each other's 0.
    const mode_t old = ::umask(027);
    {
        sys::WriteFileReplacing((dir / "single.png").string(), {1});
        // One batch shared by all four threads, so that Add runs at once in several of them.
        sys::SafeBatch batch;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i)
                    batch.Add((dir / (std::to_string(t) + "-" + std::to_string(i) + ".ico")).string(), {2});
            });
        // All threads must be done before Commit, and the umask is put back only after that.
        for (std::thread& thread : threads)
            thread.join();
        for (const std::optional<std::string>& error : batch.Commit())
            EXPECT_EQ(error, std::nullopt);
    }
    ::umask(old);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat st {};
        ASSERT_EQ(::stat(entry.path().c_str(), &st), 0);
        // 0666 without the bits of 027 is 0640. A umask read as 0 would give 0666 instead.
        EXPECT_EQ(st.st_mode & 07777, 0640u) << entry.path();
        ++files;
    }
    // Four threads with 50 files each, and the single one.
    EXPECT_EQ(files, 201);
}

TEST_F(SafeFileTest, ReplacesTheFileALinkNamesAndKeepsTheLink)
{
    const fs::path real = dir / "real.ico";
    const fs::path link = dir / "link.ico";
    fixtures::WriteFile(real, {0});
    fs::create_symlink(real, link);
    // The write goes through the link's name but must land in the file it leads to; a plain rename
    // over the name would destroy the link.
    sys::WriteFileReplacing(link.string(), {7, 7});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(real), (std::vector<uint8_t>{7, 7}));
}

TEST_F(SafeFileTest, AFolderThatCannotBeWrittenReportsPathAndReason)
{
    // Root writes into any folder of its own; /sys refuses it all the same.
    fs::path locked = dir / "locked";
    // Permission bits do not stop root, so a file system that refuses new files stands in for the
    // locked folder.
    if (::geteuid() == 0) {
        locked = "/sys";
    } else {
        fs::create_directory(locked);
        ::chmod(locked.c_str(), 0500);
    }
    const std::string target = (locked / "sowilak-test.png").string();
    try {
        sys::WriteFileReplacing(target, {1});
        FAIL() << "expected an error";
    } catch (const sys::EFCreateError& e) {
        const std::string prefix = "Cannot create file \"" + target + "\". ";
        const std::string message = e.what();
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        // The reason's wording depends on which of the two folders was used, so only its presence
        // is checked.
        EXPECT_GT(message.size(), prefix.size()) << "the system's reason is missing";
    }
    EXPECT_FALSE(fs::exists(target));
    if (locked != "/sys")
        ::chmod(locked.c_str(), 0700);
}

TEST_F(SafeFileTest, AMissingFolderReportsPathAndReason)
{
    const std::string target = (dir / "no-such-folder" / "a.png").string();
    try {
        sys::WriteFileReplacing(target, {1});
        FAIL() << "expected an error";
    } catch (const sys::EFCreateError& e) {
        // Here the reason is known, so the whole message is compared.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + target + "\". No such file or directory");
    }
}

TEST_F(SafeFileTest, AWriteCutShortByAFileSizeLimitLeavesTheOldFileIntact)
{
    const fs::path target = dir / "big.bmp";
    const std::vector<uint8_t> old(1000, 0xAB);
    fixtures::WriteFile(target, old);

    // The limit would stay in force for the rest of the test program, so a child takes it on.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exceeding the limit sends SIGXFSZ, which would kill the child; ignored, it lets the
        // write fail with "File too large" instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 100000 bytes written below run into this after 4096, so the failure comes in the
        // middle of the data.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            sys::WriteFileReplacing(target.string(), std::vector<uint8_t>(100000, 0x11));
        } catch (const sys::EFCreateError& e) {
            // Compared inside the child, as only an exit code gets back to the parent.
            const std::string expected = "Cannot write file \"" + target.string() + "\". File too large";
            ::_exit(std::string(e.what()) == expected ? 3 : 4);
        }
        ::_exit(5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3) << "4: wrong message, 5: no error reported";
    EXPECT_EQ(ReadAll(target), old);
    // The half-written temporary must be gone as well.
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"big.bmp"}));
}

TEST_F(SafeFileTest, AFolderNamedAsTheTargetIsRefused)
{
    const fs::path target = dir / "folder.png";
    fs::create_directory(target);
    EXPECT_THROW(sys::WriteFileReplacing(target.string(), {1}), sys::EFCreateError);
    // The empty folder could have been removed to make room, so its survival is checked too.
    EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(SafeFileTest, OnlyRegularFilesAreReplaced)
{
    // A device node or a FIFO would be swapped for a regular file by the
    // rename: refused, left as it was.
    const fs::path fifo = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The link itself would be easy to replace; what counts is the device it leads to.
    const fs::path linkToNull = dir / "null.png";
    fs::create_symlink("/dev/null", linkToNull);
    for (const fs::path& target : {fifo, linkToNull}) {
        try {
            sys::WriteFileReplacing(target.string(), {1});
            ADD_FAILURE() << target << " was replaced";
        } catch (const sys::EFCreateError& e) {
            // The message names the path the caller gave, not the one the link leads to.
            EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + target.string() + "\". Not a regular file");
        }
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(linkToNull));
    // Matters when the tests run as root, who could really replace the device.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"null.png", "pipe.png"}));
}

TEST_F(SafeFileTest, ADanglingLinkKeepsTheLinkAndCreatesWhatItNames)
{
    fs::create_directory(dir / "elsewhere");
    const fs::path link = dir / "link.ico";
    const fs::path second = dir / "second.ico";
    fs::create_symlink("elsewhere/new.ico", link);      // relative to the link's folder
    fs::create_symlink(link, second);                     // a chain of two
    // Goes from second.ico to link.ico to elsewhere/new.ico. The relative target must be resolved
    // from the link's folder, not from the working directory.
    sys::WriteFileReplacing(second.string(), {5, 6});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(second));
    EXPECT_EQ(ReadAll(dir / "elsewhere" / "new.ico"), (std::vector<uint8_t>{5, 6}));
    EXPECT_EQ(Entries(dir / "elsewhere"), (std::vector<std::string>{"new.ico"}));
}

TEST_F(SafeFileTest, ALinkLoopIsReportedNotFollowedForever)
{
    const fs::path a = dir / "a.ico";
    // Two links that name each other, so following them never reaches a file.
    fs::create_symlink("b.ico", a);
    fs::create_symlink("a.ico", dir / "b.ico");
    try {
        sys::WriteFileReplacing(a.string(), {1});
        FAIL() << "expected an error";
    } catch (const sys::EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + a.string() + "\". " + std::strerror(ELOOP));
    }
}

TEST_F(SafeFileTest, SetIdBitsAreNotCarriedOver)
{
    const fs::path target = dir / "setid.bmp";
    fixtures::WriteFile(target, {0});
    // Set-user-id and set-group-id on top of 0755. Carried over, they would apply to contents the
    // file's owner never marked that way.
    ASSERT_EQ(::chmod(target.c_str(), 06755), 0);
    sys::WriteFileReplacing(target.string(), {1});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The wider mask includes the special bits, which 0777 would hide.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// Runs `check` as an ordinary user (root may write anything), in a child
// process when this one is root; its result is the child's exit code.
int AsOrdinaryUser(const fs::path& dir, const std::function<int()>& check)
{
    // Already an ordinary user, so the check runs in this process.
    if (::geteuid() != 0)
        return check();
    const uid_t nobody = 65534;
    std::error_code ec;
    // Everything in the folder changes owner, so that file modes apply to the child as owner.
    // lchown changes a link itself, not what it names.
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (::lchown(e.path().c_str(), nobody, nobody) != 0)
            return 90;
    if (::chown(dir.c_str(), nobody, nobody) != 0)
        return 91;
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(92);
        ::_exit(check());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The folder goes back to root. The result is kept in a variable only because chown's return
    // value is not meant to be ignored silently.
    [[maybe_unused]] const int restored = ::chown(dir.c_str(), 0, 0);
    // Codes from 90 up mean the setup failed, which keeps them apart from the check's own small
    // numbers; 93 is a child that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 93;
}

TEST_F(SafeFileTest, AReadOnlyFileIsRefusedAsADirectWriteWouldBe)
{
    // The folder is writable, so a rename alone would succeed.
    const fs::path target = dir / "readonly.png";
    fixtures::WriteFile(target, {4, 4});
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const int result = AsOrdinaryUser(dir, [&] {
        try {
            sys::WriteFileReplacing(target.string(), {1});
        } catch (const sys::EFCreateError& e) {
            // The refusal must carry the same reason that opening the file for writing would give.
            return std::string(e.what()) == "Cannot create file \"" + target.string() + "\". Permission denied" ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(result, 0) << "1: wrong message, 2: replaced, 9x: could not become another user";
    EXPECT_EQ(ReadAll(target), (std::vector<uint8_t>{4, 4}));
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"readonly.png"}));
}

TEST_F(SafeFileTest, AFolderHeldByItsDescriptorReplacesLinksInItAndNeverFollowsThem)
{
    // Lies outside the folder under test and is reachable from it only through the two links, so
    // any change here means a link was followed.
    const fs::path victim = dir / "victim";
    fs::create_directories(victim);
    fixtures::WriteFile(victim / "file", {'k'});
    const fs::path theme = dir / "theme";
    fs::create_directories(theme);
    fs::create_symlink("../victim/file", theme / "planted");
    fs::create_symlink("../victim", theme / "sub");

    // With false, a missing folder gives an empty result, as the next check but one shows.
    const auto folder = sys::FolderAt::Open(theme.string(), false);
    ASSERT_TRUE(folder);
    EXPECT_FALSE(sys::FolderAt::Open((dir / "missing").string(), false));
    // What a link names is never read or written; the link itself is replaced.
    EXPECT_FALSE(folder->ReadText("planted", 100));
    // Replaces the link by a regular file of the same name; the file it named keeps its contents.
    folder->WriteFile("planted", {'n', 'e', 'w'});
    EXPECT_FALSE(fs::is_symlink(theme / "planted"));
    EXPECT_EQ(ReadAll(theme / "planted"), (std::vector<uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(folder->ReadText("planted", 100), "new");
    // The file has three bytes. A limit of two gives no text rather than the first two bytes.
    EXPECT_FALSE(folder->ReadText("planted", 2)) << "larger than asked";
    folder->Link("link", "planted");
    // Look describes the entry itself, so a link is reported as a link together with the target it
    // stores.
    EXPECT_EQ(folder->Look("link").kind, sys::FolderAt::Entry::Kind::Link);
    EXPECT_EQ(folder->Look("link").target, "planted");
    EXPECT_EQ(folder->Look("planted").size, 3u);
    // A folder inside is never entered through a link, nor made over one.
    for (const bool make : {false, true}) {
        try {
            (void)folder->Child("sub", make);
            ADD_FAILURE() << "a link was entered";
        } catch (const sys::EFCreateError& e) {
            // Asking for the folder to be made must not change the answer: the name is taken by a
            // link either way.
            EXPECT_NE(std::string(e.what()).find("Is a symbolic link"), std::string::npos) << e.what();
        }
    }
    // A missing child gives an empty result unless it is to be made.
    EXPECT_FALSE(folder->Child("new", false));
    const auto made = folder->Child("new", true);
    ASSERT_TRUE(made);
    made->WriteFile("a", {});
    folder->Remove("link");
    // Removing a name that is already gone is no error.
    folder->Remove("link");
    EXPECT_EQ(Entries(theme), (std::vector<std::string>{"new", "planted", "sub"})) << "no temporary left";
    EXPECT_EQ(Entries(victim), std::vector<std::string>{"file"});
    EXPECT_EQ(ReadAll(victim / "file"), std::vector<uint8_t>{'k'});
}

}  // namespace

TEST_F(SafeFileTest, InPlaceWritesTheFileAReaderHoldsOpen)
{
    // The reader made the file and reads it back through its own handle,
    // whether what was there is longer, as long, shorter or empty.
    const fs::path target = dir / "made-by-reader.png";
    for (const size_t before : {6, 3, 1, 0}) {
        SCOPED_TRACE(before);
        fixtures::WriteFile(target, std::vector<uint8_t>(before, 5));
        // Opened before the write. A replacement by rename would leave this handle on the old
        // file, still reading the fives.
        std::FILE* held = std::fopen(target.c_str(), "rb");
        ASSERT_NE(held, nullptr);
        sys::WriteFileInPlace(target.string(), {1, 2, 3});
        // Room for more than the longest earlier contents, so a tail left after the three new
        // bytes would be read as well.
        std::vector<uint8_t> seen(16);
        seen.resize(std::fread(seen.data(), 1, seen.size(), held));
        std::fclose(held);
        EXPECT_EQ(seen, (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"made-by-reader.png"}));

    // A new name is created; a link's target is written, the link kept.
    sys::WriteFileInPlace((dir / "new.png").string(), {4});
    EXPECT_EQ(ReadAll(dir / "new.png"), (std::vector<uint8_t>{4}));
    fs::create_symlink("new.png", dir / "link.png");
    // The same link rule as for a replacing write: the target changes and the link stays.
    sys::WriteFileInPlace((dir / "link.png").string(), {7, 7});
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(ReadAll(dir / "new.png"), (std::vector<uint8_t>{7, 7}));
}

TEST_F(SafeFileTest, InPlaceRefusesWhatIsNotARegularFileAndCleansUpAFailedNewFile)
{
    const fs::path fifo = dir / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const fs::path folder = dir / "folder.png";
    fs::create_directory(folder);
    // A FIFO, a folder and a device, each of which must be refused before anything is written into
    // it.
    for (const fs::path& target : {fifo, folder, fs::path("/dev/null")})
        EXPECT_THROW(sys::WriteFileInPlace(target.string(), {1}), sys::EFCreateError) << target;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_directory(folder));

    // Cut short by a file-size limit: a file it made goes, one it found is
    // left empty rather than half-written.
    const fs::path made = dir / "made.bmp";
    const fs::path found = dir / "found.bmp";
    fixtures::WriteFile(found, {9});
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // Far below the 100000 bytes to be written, so both writes fail partway.
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The number of refused writes becomes the exit code, so 2 means both threw.
        int failures = 0;
        for (const fs::path& target : {made, found}) {
            try {
                sys::WriteFileInPlace(target.string(), std::vector<uint8_t>(100000, 0x11));
            } catch (const sys::EFCreateError&) {
                ++failures;
            }
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_FALSE(fs::exists(made));
    // Its old byte is lost, since writing in place begins by changing the file itself; empty is
    // the agreed state after a failure.
    EXPECT_EQ(fs::file_size(found), 0u);
}
