// SPDX-License-Identifier: MIT
#include <csignal>
#include <exception>
#include <string>

#include "app/form1.h"
#include "export/safe_file.h"

int main(int argc, char** argv)
{
    // A file-size limit must become a reported write error, not a kill.
    std::signal(SIGXFSZ, SIG_IGN);
    // Ctrl+C or a stop request must not leave half-written files behind.
    pictures::RemoveTemporariesOnSignals();
    vcl::TApplication application(argc, argv);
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
