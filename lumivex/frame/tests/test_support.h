// test_support.h - temporary folders (scratch_dir.h), files and log capture
// for the frame's tests.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "frame/logger.h"
#include "../../tests/scratch_dir.h"

namespace lvtest {

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string &path, const std::string &contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// What a shell command writes on its standard output (empty when it cannot
// be started), for the tests that read files back with outside tools.
inline std::string commandOutput(const std::string &command)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char chunk[512];
    size_t n;
    while (pipe && (n = fread(chunk, 1, sizeof chunk, pipe.get())) > 0)
        out.append(chunk, n);
    return out;
}

inline bool exists(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs `work` in a child process and waits for it at most `seconds`: the
// child's exit code, or nothing when it had not ended by then (it is then
// killed). Work that may never return (an open waiting for a FIFO's writer,
// a read of a device without end) runs this way, so that a hang fails the
// test instead of holding it. The bound only guards against such a hang
// (the tests give ten minutes): it never judges how soon work ends.
inline std::optional<int> exitCodeWithin(int seconds, const std::function<int()> &work)
{
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0)
        ::_exit(work());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Points the logger at a temporary folder with a given debug word and
// restores "logging off" afterwards.
class LogCapture {
public:
    explicit LogCapture(uint32_t word)
    {
        lv::setDebugWord(word);
        SetFixedFolder(dir_.path().c_str());
    }
    ~LogCapture()
    {
        lv::setDebugWord(0);
        SetFixedFolder("");
    }
    std::string log(const std::string &name = LV_DEFAULT_LOG_NAME) const { return readFile(dir_.file(name)); }
    const TempDir &dir() const { return dir_; }

private:
    TempDir dir_;
};

} // namespace lvtest
