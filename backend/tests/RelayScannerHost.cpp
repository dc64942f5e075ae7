// relay_scanner_host - runs a command while the scanner emulator is served
// through the relay-service stand-in, as the relay service of the user who
// runs it: the five shared-memory areas by the service's names and the two
// message queues keyed by HOME/Documents/Pelo/Pelo.json, which it writes
// first. The command (scanimage through the backend and a driver build
// with the relay back end) reaches the scanner through them.
//
//   relay_scanner_host --write-pelo HOME [--pages N] [--log FILE] [--serial TEXT] -- COMMAND [ARGS...]
//
// The stand-in leaves the channels' lock files to its clients: the
// command's client makes those that are missing, and they stay in /tmp
// after it. The areas and queues are removed once the command has ended;
// the exit status is the command's.
#include "net/linkserver.h"
#include "relay/relayservice.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace {

// Pelo.json names a TCP port too; nothing listens there for this scanner.
constexpr uint16_t kUnusedPort = 5549;

} // namespace

int main(int argc, char **argv)
{
    mrz::emu::DeviceConfig config;
    config.vendorId = 0x3A5D;
    config.productId = 0x0101;
    config.feedRate = 0; // the tests check what arrives, not a scanner's pace
    std::string home, logPath;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--write-pelo") == 0 && i + 1 < argc) {
            home = argv[++i];
        } else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
            config.pages = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
        } else if (std::strcmp(argv[i], "--serial") == 0 && i + 1 < argc) {
            config.serial = argv[++i];
        } else {
            std::fprintf(stderr, "relay_scanner_host: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (home.empty() || i + 1 >= argc) {
        std::fprintf(stderr, "usage: relay_scanner_host --write-pelo HOME [--pages N] [--log FILE] [--serial TEXT] "
                             "-- COMMAND [ARGS...]\n");
        return 2;
    }
    mrz::emu::TraceLog log;
    if (!log.open(logPath)) {
        std::fprintf(stderr, "relay_scanner_host: cannot open log %s\n", logPath.c_str());
        return 2;
    }
    std::string error;
    if (!mrz::emu::writePeloJson(home, config, kUnusedPort, &error)) {
        std::fprintf(stderr, "relay_scanner_host: %s\n", error.c_str());
        return 1;
    }
    mrz::emu::DeviceCore core(config, &log);
    mrz::emu::RelayService service(core, home + "/Documents/Pelo/Pelo.json", mrz::emu::RelayLockFiles::LeftToClients);
    if (!service.start()) {
        std::fprintf(stderr, "relay_scanner_host: the relay service could not make its areas and queues\n");
        return 1;
    }
    pid_t child = 0;
    if (posix_spawnp(&child, argv[i + 1], nullptr, nullptr, argv + i + 1, environ) != 0) {
        std::perror("relay_scanner_host: spawn");
        return 1;
    }
    // The service's thread answers the command's requests meanwhile; the
    // areas and queues go with the service.
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("relay_scanner_host: waitpid");
            return 1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
