// SPDX-License-Identifier: MIT
// Runs the window tests inside one application object, headless.
#include <gtest/gtest.h>

#include <QtGlobal>

#include "platform/ui/application.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vcl::TApplication application(argc, argv);
    application.Initialize();
    // The tests choose the command line themselves.
    application.SetParams({});
    return RUN_ALL_TESTS();
}
