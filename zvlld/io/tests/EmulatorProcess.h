// EmulatorProcess.h - runs the scanner emulator as a child process for the
// end-to-end tests.
//
// The emulator listens on a free loopback port, writes that port to a file,
// appends every header and command block it receives to a log, and writes
// a matching Pelo.json into a private test HOME. The destructor stops the
// child (by its process id) and removes the HOME.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tests/ScratchDir.h"

namespace zvlld::test {

class EmulatorProcess {
public:
    // extraArgs: further options, e.g. {"--fault", "..."}.
    explicit EmulatorProcess(std::vector<std::string> extraArgs = {})
    {
        if (m_scratch.path().empty())
            return;
        m_dir = m_scratch.path();
        m_home = m_dir / "home";
        std::filesystem::create_directories(m_home);
        const std::string portFile = (m_dir / "port").string();
        // setpriv (util-linux) arms the parent-death signal and becomes the
        // emulator, so a test that dies without its destructors takes the
        // emulator along. posix_spawn starts it without copying this
        // sanitized process's large address space, as fork would.
        std::vector<std::string> args = {"/usr/bin/setpriv", "--pdeathsig", "TERM",       "--",
                                         MRZ_EMULATOR_PATH,  "--port",      "0",          "--port-file",
                                         portFile,           "--log",       logPath(),    "--write-pelo",
                                         m_home.string(),    "--control",   controlPath()};
        // As fast as the host reads, unless the test sets a pace of its own.
        args.insert(args.end(), {"--feed-rate", "0"});
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init(&quiet);
        ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_adddup2(&quiet, 1, 2);
        pid_t pid = -1;
        if (::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0)
            m_pid = pid;
        ::posix_spawn_file_actions_destroy(&quiet);
        if (m_pid <= 0)
            return;
        // Ready once the port file and the device file are written; an
        // emulator that ended first never will be (ten minutes only guard
        // against one that hangs on its way up).
        for (int i = 0; i < 60000 && m_port == 0; ++i) {
            std::ifstream in(portFile);
            int port = 0;
            if (in >> port && port > 0 && std::filesystem::exists(peloPath())) {
                m_port = static_cast<uint16_t>(port);
            } else if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    ~EmulatorProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }

    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    bool running() const { return m_port != 0; }
    uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::string dir() const { return m_dir.string(); }
    std::string home() const { return m_home.string(); }
    std::string peloPath() const { return (m_home / "Documents" / "Pelo" / "Pelo.json").string(); }
    std::string logPath() const { return (m_dir / "exchange.log").string(); }
    std::string controlPath() const { return (m_dir / "control").string(); }

    // Arms faults while running (the emulator watches its control file).
    // Written to a temporary name and renamed into place, so the emulator
    // never reads half a file.
    void arm(const std::string &rules)
    {
        const std::string temp = controlPath() + ".tmp";
        {
            std::ofstream out(temp, std::ios::trunc);
            out << rules << "\n";
        }
        std::filesystem::rename(temp, controlPath());
    }

    std::vector<std::string> logLines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(logPath());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The lines of the log that start with prefix (e.g. "RX CMD ").
    std::vector<std::string> logLinesWith(const std::string &prefix) const
    {
        std::vector<std::string> out;
        for (const std::string &l : logLines())
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l.substr(prefix.size()));
        return out;
    }

private:
    const zvtest::ScratchDir m_scratch{"io-emu"}; // removed after the emulator ended
    std::filesystem::path m_dir;
    std::filesystem::path m_home;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

// Sets HOME for the lifetime of the object.
class ScopedHome {
public:
    explicit ScopedHome(const std::string &home)
    {
        if (const char *old = std::getenv("HOME")) {
            m_had = true;
            m_old = old;
        }
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (m_had)
            ::setenv("HOME", m_old.c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    bool m_had = false;
    std::string m_old;
};

} // namespace zvlld::test
