// SPDX-License-Identifier: MIT
// sowilak-extract: the window's extractor, rendering and writers for
// scripts and packagers. No GUI library is linked.

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "system/safe_file.h"

int main(int argc, char** argv)
{
    const cli::Command* active = nullptr;
    try {
        if (argc < 2)
            throw cli::UsageError{"no command given"};
        const std::string command = argv[1];
        // These write no file: no thread waits for signals on their behalf.
        if (command == "--help" || command == "-h") {
            std::fputs(cli::Usage().c_str(), stdout);
            return cli::kExitOk;
        }
        if (command == "--version") {
            std::printf("sowilak-extract %s\n", SOWILAK_VERSION);
            return cli::kExitOk;
        }
        active = cli::FindCommand(command);
        if (!active)
            throw cli::UsageError{"unknown command " + command};
        // A thumbnail's arguments are paths that may begin with anything:
        // only a lone --help asks for help.
        const bool thumbnail = command == "thumbnail";
        if (thumbnail ? argc == 3 && cli::AsksForHelp(argc, argv) : cli::AsksForHelp(argc, argv)) {
            std::fputs(cli::CommandUsage(*active).c_str(), stdout);
            return cli::kExitOk;
        }
        // A file-size limit must become a reported write error, not a kill.
        std::signal(SIGXFSZ, SIG_IGN);
        // Ctrl+C or a stop request must not leave half-written files behind.
        // A thumbnail, one small file written by one thread, holds those
        // signals off while it writes instead: a thread waiting for them
        // would cost a tenth of its run.
        if (command != "thumbnail")
            sys::RemoveTemporariesOnSignals();
        return active->run(argc, argv);
    } catch (const cli::UsageError& e) {
        // Short: what was wrong, the command's usage line, and where the
        // rest is.
        std::fprintf(stderr, "sowilak-extract: %s\n", cli::Printable(e.what()).c_str());
        if (active) {
            const std::string usage = cli::CommandUsage(*active);
            std::fprintf(stderr, "%sTry 'sowilak-extract %s --help' for more.\n",
                         usage.substr(0, usage.find("\n\n") + 1).c_str(), active->name);
        } else {
            std::fputs("Try 'sowilak-extract --help' for the commands.\n", stderr);
        }
        return cli::kExitUsage;
    } catch (const cli::Failure& e) {
        std::fprintf(stderr, "sowilak-extract: %s\n", cli::Printable(e.what()).c_str());
        return cli::kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sowilak-extract: %s\n", cli::Printable(e.what()).c_str());
        return cli::kExitFailure;
    }
}
