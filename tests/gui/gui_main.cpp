// SPDX-License-Identifier: MIT
// Runs the window tests inside one application object, headless, with a
// home, configuration and temporary folder of their own that go at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <QtGlobal>

#include "platform/ui/application.h"
#include "private_home.h"

namespace fs = std::filesystem;

namespace guitest {

const PrivateHome& Home()
{
    static const PrivateHome home = [] {
        PrivateHome made;
        made.root = fs::temp_directory_path() / ("sowilak-gui-" + std::to_string(std::random_device{}()));
        made.home = made.root / "home";
        made.config = made.root / "config";
        made.temp = made.root / "tmp";
        made.runtime = made.root / "runtime";
        for (const fs::path& dir : {made.home, made.config, made.temp, made.runtime})
            fs::create_directories(dir);
        fs::permissions(made.runtime, fs::perms::owner_all, fs::perm_options::replace);
        return made;
    }();
    return home;
}

}  // namespace guitest

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing the program or a test writes may reach the user's own
    // folders; the programs started by the tests inherit these too.
    const guitest::PrivateHome& home = guitest::Home();
    setenv("HOME", home.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.config.c_str(), 1);
    setenv("TMPDIR", home.temp.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.runtime.c_str(), 1);
    // As on a desktop in another language: the window's Polish must not
    // come from the desktop.
    setenv("LANGUAGE", "en", 1);

    int result = 0;
    {
        ui::TApplication application(argc, argv);
        application.Initialize();
        // The tests choose the command line themselves.
        application.SetParams({});
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    fs::remove_all(home.root, ignored);
    return result;
}
