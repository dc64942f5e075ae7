// usb_scanner_host - runs a command while the scanner emulator is plugged in
// on USB: umockdev's testbed presents the emulated scanner, and the command
// (scanimage through the backend and the real driver) reaches it through its
// own libusb, which umockdev's preload library redirects to this process.
//
//   usb_scanner_host [--pages N] [--duplex-mode M] [--log FILE] [--control FILE] [--serial TEXT]
//                    -- COMMAND [ARGS...]
//
// Runs under umockdev's preload library; the command inherits it and the
// testbed's folder (UMOCKDEV_DIR). Exits with the command's status, or 77
// (a skipped test) when the preload is not active, so no test passes
// without the testbed.
#include "usb/usbtestbed.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

int main(int argc, char **argv)
{
    mrz::emu::UsbDeviceSetup setup;
    setup.config.vendorId = 0x3A5D;
    setup.config.productId = 0x0101;
    setup.config.jpeg = false; // the driver's job takes raw transfers
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc) {
            setup.config.pages = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--duplex-mode") == 0 && i + 1 < argc) {
            setup.config.duplexMode = static_cast<uint8_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            setup.tracePath = argv[++i];
        } else if (std::strcmp(argv[i], "--serial") == 0 && i + 1 < argc) {
            setup.config.serial = argv[++i]; // tests side by side keep their scanners apart
        } else if (std::strcmp(argv[i], "--control") == 0 && i + 1 < argc) {
            setup.config.controlPath = argv[++i]; // faults armed as the network emulator's --control
        } else {
            std::fprintf(stderr, "usb_scanner_host: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc) {
        std::fprintf(
            stderr,
            "usage: usb_scanner_host [--pages N] [--duplex-mode M] [--log FILE] [--control FILE] [--serial TEXT] "
            "-- COMMAND [ARGS...]\n");
        return 2;
    }
    mrz::emu::UsbTestbed testbed;
    if (!testbed.active()) {
        std::printf("SKIP: umockdev's preload library is not active, no USB testbed\n");
        return 77;
    }
    if (!testbed.addDevice(setup)) {
        std::fprintf(stderr, "usb_scanner_host: the emulated scanner could not be added\n");
        return 1;
    }
    pid_t child = 0;
    if (posix_spawnp(&child, argv[i + 1], nullptr, nullptr, argv + i + 1, environ) != 0) {
        std::perror("usb_scanner_host: spawn");
        return 1;
    }
    // umockdev's worker thread answers the command's USB calls meanwhile.
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("usb_scanner_host: waitpid");
            return 1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
