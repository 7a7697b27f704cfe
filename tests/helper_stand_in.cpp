// A stand-in for a Windows program that the program starts (the task list tool, the game): a test
// copies this program where the real one would be (install_stand_in) and writes what it should do
// into "<name>.plan" beside the copy. The plan holds one or more runs separated by a line "next";
// the n-th start does the n-th run (the last one again once they are used up), counting its starts
// in "<name>.count" when there are several. Each line of a run is one step:
//   out TEXT     TEXT on standard output ("\r", "\n", "\\" stand for CR, LF and a backslash)
//   err TEXT     the same on the error output
//   args FILE    each argument and a LF into FILE
//   cwd FILE     appends the working folder and a LF to FILE
//   argc FILE    appends the number of arguments and a LF to FILE
//   pid FILE     the process id into FILE
//   input        reads the standard input to its end
//   sleep S      waits S seconds
//   exit N       ends with exit code N
//   kill         ends abnormally (a signal on POSIX, a terminated process on Windows)

#ifdef _WIN32
#include "gamefiles/windows_api.h"
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    }
    return out;
}

long own_pid()
{
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(::getpid());
#endif
}

[[noreturn]] void end_abnormally()
{
    std::fflush(nullptr);
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 0xC0000409);
#else
    std::raise(SIGKILL);
#endif
    std::abort();
}

// The calls before this one, counted in the file (which then counts this one too).
int earlier_starts(const std::string& file)
{
    int n = 0;
    std::ifstream(file) >> n;
    std::ofstream(file, std::ios::trunc) << n + 1;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    std::ifstream plan_file(self + ".plan", std::ios::binary);
    std::vector<std::vector<std::string>> runs(1);
    for (std::string line; std::getline(plan_file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "next")
            runs.emplace_back();
        else if (!line.empty())
            runs.back().push_back(line);
    }
    // Only a plan of several runs counts the starts: one run leaves no file behind.
    const int start = runs.size() > 1 ? earlier_starts(self + ".count") : 0;
    const auto& steps = runs[std::min<std::size_t>(static_cast<std::size_t>(start), runs.size() - 1)];

#ifdef _WIN32
    // The bytes as the plan gives them: no LF turned into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    for (const std::string& step : steps) {
        const std::size_t space = step.find(' ');
        const std::string verb = step.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : step.substr(space + 1);
        if (verb == "out") {
            std::fputs(unescape(rest).c_str(), stdout);
            std::fflush(stdout);
        } else if (verb == "err") {
            std::fputs(unescape(rest).c_str(), stderr);
        } else if (verb == "args") {
            std::ofstream record(rest, std::ios::binary | std::ios::trunc);
            for (int i = 1; i < argc; ++i)
                record << argv[i] << '\n';
        } else if (verb == "cwd") {
            std::ofstream(rest, std::ios::binary | std::ios::app) << std::filesystem::current_path().u8string() << '\n';
        } else if (verb == "argc") {
            std::ofstream(rest, std::ios::binary | std::ios::app) << argc - 1 << '\n';
        } else if (verb == "pid") {
            std::ofstream(rest, std::ios::trunc) << own_pid() << '\n';
        } else if (verb == "input") {
            std::string ignored;
            while (std::getline(std::cin, ignored)) {
            }
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::seconds(std::atoi(rest.c_str())));
        } else if (verb == "exit") {
            std::fflush(nullptr);
            return std::atoi(rest.c_str());
        } else if (verb == "kill") {
            end_abnormally();
        } else {
            std::fprintf(stderr, "stand-in: unknown step %s\n", step.c_str());
            return 99;
        }
    }
    return 0;
}
