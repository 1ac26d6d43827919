// SPDX-License-Identifier: MIT
// Two real processes of the program: the second one ends at once.
#include <gtest/gtest.h>

#include <filesystem>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Starts the real program in processes of its own and watches them through exit codes, output and
// the lock file. SetUp gives the processes of a test a fresh private runtime folder, so their lock
// is apart from that of a program already running on the desktop. Start() launches a process in
// that environment, WaitForLock() polls LockHeld() until the lock is taken or free, and TearDown
// ends what still runs. A test must wait for the first instance's lock before it starts a second
// one, or either could win.
class InstanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        runtime = fixtures::TempDir("instance");
        fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    // Ends processes that a test left running, also after a failed assertion, and waits for each
    // of them so that none outlives the test.
    void TearDown() override
    {
        for (auto& p : processes)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
    }

    QProcess& Start(const QStringList& args = {})
    {
        // The processes are held by pointer, so a reference returned earlier stays valid when the
        // vector grows.
        processes.push_back(std::make_unique<QProcess>());
        QProcess& p = *processes.back();
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(SOWILAK_EXE), args);
        EXPECT_TRUE(p.waitForStarted(5000));
        return p;
    }

    // True once some process holds the lock file's advisory lock.
    bool LockHeld() const
    {
        const fs::path lock = runtime / "SOWILAK.lock";
        // Opened without O_CREAT, so that looking for the lock does not create its file. A missing
        // file counts as not held.
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // LOCK_NB makes the try return at once instead of waiting for the owner. When it succeeds,
        // this process has the lock itself and must give it back.
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (!held)
            flock(fd, LOCK_UN);
        close(fd);
        return held;
    }

    // Looks about every 20 ms until the lock is in the wanted state, and gives false after ms
    // milliseconds.
    bool WaitForLock(bool held, int ms = 10000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (LockHeld() == held)
                return true;
            usleep(20000);
        }
        return false;
    }

    fs::path runtime;
    QProcessEnvironment env;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(InstanceTest, ASecondInstanceEndsAtOnceAndTheFirstRunsOn)
{
    QProcess& first = Start();
    ASSERT_TRUE(WaitForLock(true)) << "the first instance takes the lock";

    const fs::path dir = fixtures::TempDir("instance-file");
    // The space in the name checks that the argument reaches the program in one piece.
    const std::string ico = (dir / "jedna ikona.ico").string();
    fixtures::WriteFile(ico, fixtures::IcoFile({fixtures::Dib32Image(fixtures::SolidPicture(32, 32, 0xFF00FF00))}));
    // The second instance must end both without a file and with one to open.
    for (const QStringList& args : {QStringList{}, QStringList{QString::fromStdString(ico)}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QProcess& second = Start(args);
        ASSERT_TRUE(second.waitForFinished(10000)) << "the second instance must end by itself";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(second.readAllStandardError().isEmpty());
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    // The short-lived second instances must not have released or replaced the first one's lock.
    EXPECT_TRUE(LockHeld());

    // However the first ends, the system releases its lock.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(5000));
    ASSERT_TRUE(WaitForLock(false));

    // A new instance runs normally: it takes the lock, which only an
    // instance that goes on to show its window does, and it is still there
    // once it holds it.
    QProcess& third = Start();
    ASSERT_TRUE(WaitForLock(true)) << "a new instance takes the lock";
    EXPECT_EQ(third.state(), QProcess::Running);
}

TEST_F(InstanceTest, HelpAndVersionPrintAndEndWithoutADisplay)
{
    // A platform that needs a display, and none: only an answer given
    // before Qt starts can end well.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The usage text is expected in Polish, although the environment may ask for another language.
    const std::string usage = "Użycie: sowilak [OPCJE QT] [PLIK]\n";
    const std::string version = std::string("sowilak ") + SOWILAK_VERSION + "\n";
    const struct {
        QStringList args;
        std::string printed;  // its first line
    } cases[] = {
        {{"--help"}, usage},
        {{"-h"}, usage},
        {{"--version"}, version},
        // Qt's own options come first, wherever they stand.
        {{"-style", "fusion", "--version"}, version},
        {{"--platform", "xcb", "-reverse", "--help", "plik.ico"}, usage},
        {{"-stylesheet=a.qss", "--help"}, usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess& p = Start(c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const std::string out = p.readAllStandardOutput().toStdString();
        // Takes the output up to and including its first line break. Without one, npos + 1 wraps
        // to 0 and the result is empty, which matches no case.
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.printed);
    }
    EXPECT_FALSE(LockHeld()) << "no instance ran";
}

TEST_F(InstanceTest, AFileNamedLikeAnOptionIsOpenedNotAnswered)
{
    // The file really is called "--help", and the program gets that same text as its argument.
    const fs::path dir = fixtures::TempDir("option-file");
    fixtures::WriteFile(dir / "--help", fixtures::IcoFile({fixtures::Dib32Image(fixtures::SolidPicture(16, 16, 0xFF0000FF))}));
    processes.push_back(std::make_unique<QProcess>());
    QProcess& p = *processes.back();
    p.setProcessEnvironment(env);
    // The argument is a relative name, so the file is found only from this folder. Start() sets no
    // working directory, which is why the process is made by hand here.
    p.setWorkingDirectory(QString::fromStdString(dir.string()));
    p.start(QStringLiteral(SOWILAK_EXE), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForStarted(5000));
    // The lock is taken by an instance that goes on to its window; one that just printed the help
    // would end without it.
    EXPECT_TRUE(WaitForLock(true)) << "the window starts";
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    fs::remove_all(dir);
}

}  // namespace
