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
        // A file-size limit must become a reported write error, not a kill.
        std::signal(SIGXFSZ, SIG_IGN);
        // Ctrl+C or a stop request must not leave half-written files behind.
        // A thumbnail, one small file written by one thread, holds those
        // signals off while it writes instead: a thread waiting for them
        // would cost a tenth of its run.
        if (command != "thumbnail")
            sys::RemoveTemporariesOnSignals();
        for (const cli::Command& known : cli::Commands())
            if (command == known.name)
                return known.run(argc, argv);
        throw cli::UsageError{"unknown command " + command};
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "sowilak-extract: %s\n\n%s", e.what(), cli::Usage().c_str());
        return cli::kExitUsage;
    } catch (const cli::Failure& e) {
        std::fprintf(stderr, "sowilak-extract: %s\n", cli::Printable(e.what()).c_str());
        return cli::kExitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sowilak-extract: %s\n", cli::Printable(e.what()).c_str());
        return cli::kExitFailure;
    }
}
