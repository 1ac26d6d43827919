// SPDX-License-Identifier: MIT
#pragma once
// sowilak-extract run as a process through the shell, as scripts run it.

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace cli_test {

// A status of -1 matches no real exit code: it stays when the shell cannot be started and is set
// when the process is ended by a signal.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string Quote(const std::string& s)
{
    // Single quotes make the shell take everything literally except a quote, which is closed,
    // escaped and reopened: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// `environment` goes before the command, e.g. "env -u HOME".
inline Result RunTool(const std::vector<std::string>& args, const std::filesystem::path& scratch,
                      const std::string& environment = "")
{
    std::string command = environment.empty() ? "" : environment + " ";
    command += Quote(SOWILAK_EXTRACT);
    for (const auto& a : args)
        command += " " + Quote(a);
    const std::filesystem::path errFile = scratch / "stderr.txt";
    // popen hands back standard output alone, so the error text goes through a file, read after
    // pclose, when the process has finished writing.
    command += " 2>" + Quote(errFile.string());
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream e(errFile);
    result.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
    std::filesystem::remove(errFile);
    return result;
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream f(path, std::ios::binary);
    // A path that cannot be opened gives an empty vector, so a missing output shows up as a failed
    // comparison in the test.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace cli_test
