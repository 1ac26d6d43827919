// SPDX-License-Identifier: MIT
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "app/command_line.h"
#include "app/form1.h"
#include "system/safe_file.h"

int main(int argc, char** argv)
{
    // A file-size limit must become a reported write error, not a kill.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl+C or a stop request must not leave half-written files behind.
    sys::RemoveTemporariesOnSignals();
    // --help and --version need no display: answered before Qt starts, and
    // again from what Qt really left, should it have taken otherwise.
    if (const auto answer = CommandLineAnswer(ui::ArgumentsQtLeaves(argc, argv))) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    ui::TApplication application(argc, argv);
    if (const auto answer = CommandLineAnswer(application.Params())) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    try {
        application.Initialize();
        application.MainFormOnTaskBar = true;
        application.CreateForm(Form1);
        application.Run();
    } catch (const std::exception& error) {
        application.ShowException(error);
    } catch (...) {
        application.ShowException(std::string());
    }
    return 0;
}
