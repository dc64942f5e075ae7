// main.cpp - merrow-emulator: a scanner of the merrow_rz_series family on
// the direct network link, for tests. See emulator/README.md.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/devicecore.h"
#include "net/linkserver.h"
#include "net/selfcheck.h"

namespace {

using namespace mrz::emu;

// Turns the command line into a DeviceConfig and a few run options, then runs either the
// self-check or a DeviceCore behind a LinkServer. Settings build up in one pass over the
// arguments; only then are the log opened, the faults armed and the port bound. Files that carry
// the port are written after listen(), because with port 0 the number isn't known before. Signals
// end the run through this descriptor, which stays -1 until the server exists. Bad arguments and
// an unusable image or log exit with 2, later failures with 1.
int gWakeFd = -1;

// Runs in signal context, so it only calls write(), which is async-signal-safe, and takes no lock
// and logs nothing. The byte makes the poll in LinkServer::run() return, and the loop ends there.
// The result can be ignored: the pipe is non-blocking, and a full one already holds a byte that
// wakes the loop.
void onSignal(int)
{
    if (gWakeFd >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto n = ::write(gWakeFd, &byte, 1);
    }
}

void usage(FILE *out)
{
    std::fputs("usage: merrow-emulator [options]\n"
               "  --port N           TCP port on 127.0.0.1 (default 5549; 0 picks a free one)\n"
               "  --port-file FILE   write the port in use to FILE\n"
               "  --vid HEX          USB vendor ID (default 3A5D)\n"
               "  --pid HEX          USB product ID (default 0101)\n"
               "  --serial TEXT      serial number: 1-16 letters, digits, - _ . (default EMU00001)\n"
               "  --pages N          sheets in the feeder (default 3)\n"
               "  --feed-rate N      sheets the feeder picks per minute at most (default 60; 0: as fast as read)\n"
               "  --pick-time MS     a sheet's pick takes MS milliseconds (default 0): from the read that asks\n"
               "                     for it, in a batch scan from when the last sheet began to be read\n"
               "  --image FILE       a PNM page (P4/P5/P6, 300 dpi); repeat for more;\n"
               "                     without it the built-in test chart is fed\n"
               "  --duplex-mode N    duplex transfer mode reported: 0 to 7 (default 0)\n"
               "  --demux-lines N    lines per unit in the interleaved duplex modes 1-3 (default 16)\n"
               "  --eof-lines N      raw simplex sides end an image with an end of file every N lines (0: never)\n"
               "  --short-sides N    raw sides end after N lines (a page shorter than the window; 0: off)\n"
               "  --eof-last         with --eof-lines, the side's last image ends with an end of file too\n"
               "  --continuous       a continuous scan's block that ends a one-sided sheet goes on with the next\n"
               "  --no-jpeg          offer no JPEG transfer (a model that sends raw pages only)\n"
               "  --jpeg-line-granularity N  JPEG pages are a multiple of N lines: 1, 8 or 16 (default 1)\n"
               "  --flatbed          a flatbed beside the feeder, a document always on its glass\n"
               "  --multifeed-ask    offer the multifeed ask mode (the host decides after a multifeed)\n"
               "  --multifeed-at-release  where the window stops and ejects the page at a multifeed, read\n"
               "                     the multifed sheet out whole and report the multifeed at the release\n"
               "  --ultrasonic       report an ultrasonic multifeed sensor in the inquiry\n"
               "  --prefeed          offer pre-feed in the inquiry (its switch and time are NVRAM items)\n"
               "  --error-diffusion  offer error diffusion in the inquiry (the page is served as lineart)\n"
               "  --state FILE       keep NVRAM and counters in FILE across runs\n"
               "  --log FILE         append the exchange log to FILE\n"
               "  --control FILE     arm the faults listed in FILE while running\n"
               "  --fault RULE       arm a fault at start (repeatable), see README.md\n"
               "  --write-pelo HOME  write HOME/Documents/Pelo/Pelo.json for this scanner\n"
               "  --self-check       talk to itself over loopback and exit 0 on success\n",
               out);
}

// Accepts text only if strtoul consumes all of it: "3A5D" gives 0x3A5D, while "3A5G" stops at the
// G and fails. The result is stored only on success, so a default in `out` survives a failure.
bool parseHex16(const char *text, uint16_t *out)
{
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 16);
    // Empty text needs its own test, because strtoul then leaves `end` at the terminating zero, as
    // after a full parse. A number too big for unsigned long comes back as ULONG_MAX and fails the
    // range test.
    if (*text == '\0' || *end != '\0' || v > 0xFFFF)
        return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

// Works like parseHex16 in base 10, with the upper limit given by the caller. A lower limit or a
// set of allowed values is left to the caller, as --demux-lines and --jpeg-line-granularity do.
bool parseDecimal(const char *text, unsigned long max, unsigned long *out)
{
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v > max)
        return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    DeviceConfig config;
    unsigned long port = 5549;
    std::string portFile, logPath, peloHome;
    std::vector<FaultRule> faults;
    bool selfCheck = false;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the next argument and moves `i` onto it, so the loop doesn't read it again as an
        // option. Call it once per option: a second call would consume another argument. The next
        // argument is taken even if it starts with dashes, so "--port --pid" fails as a bad port
        // value.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "merrow-emulator: %s needs a value\n", option.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Doesn't return, so the code after a failed check can rely on a valid value; the --fault
        // branch dereferences its optional on that ground.
        auto bad = [&](const char *v) {
            std::fprintf(stderr, "merrow-emulator: bad value for %s: %s\n", option.c_str(), v);
            std::exit(2);
        };
        // Holds the parsed value until its range is checked; the limit passed to parseDecimal
        // keeps the narrowing casts below lossless, for example at most 1024 for a uint16_t.
        unsigned long number = 0;
        if (option == "--port") {
            const char *v = value();
            if (!parseDecimal(v, 65535, &port))
                bad(v);
        } else if (option == "--port-file") {
            portFile = value();
        } else if (option == "--vid") {
            const char *v = value();
            if (!parseHex16(v, &config.vendorId))
                bad(v);
        } else if (option == "--pid") {
            const char *v = value();
            if (!parseHex16(v, &config.productId))
                bad(v);
        } else if (option == "--serial") {
            const char *v = value();
            // The greeting holds "VVVV&PPPP&" and the serial in 27 bytes; hosts
            // read the serial as one word.
            const size_t length = std::strlen(v);
            // The two IDs and their separators take 10 bytes, so 16 characters and a terminating
            // zero just fill the 27. strspn counts the leading allowed characters: "EMU 01" gives
            // 3 against a length of 6 and is refused.
            if (length == 0 || length > 16 ||
                std::strspn(v, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.") != length) {
                bad(v);
            }
            config.serial = v;
        } else if (option == "--pages") {
            const char *v = value();
            if (!parseDecimal(v, 100000, &number))
                bad(v);
            config.pages = static_cast<uint32_t>(number);
        } else if (option == "--feed-rate") {
            const char *v = value();
            if (!parseDecimal(v, 6000, &number))
                bad(v);
            config.feedRate = static_cast<uint32_t>(number);
        } else if (option == "--pick-time") {
            const char *v = value();
            if (!parseDecimal(v, 60000, &number))
                bad(v);
            config.pickTimeMs = static_cast<uint32_t>(number);
        } else if (option == "--image") {
            const char *v = value();
            Picture picture;
            std::string error;
            if (!loadPnm(v, &picture, &error)) {
                std::fprintf(stderr, "merrow-emulator: %s\n", error.c_str());
                return 2;
            }
            // Each --image adds a picture in command-line order, whereas repeating a single-value
            // option replaces the earlier value.
            config.pictures.push_back(std::move(picture));
        } else if (option == "--duplex-mode") {
            const char *v = value();
            if (!parseDecimal(v, 7, &number))
                bad(v);
            config.duplexMode = static_cast<uint8_t>(number);
        } else if (option == "--demux-lines") {
            const char *v = value();
            // Zero passes the upper limit, so it is excluded here.
            if (!parseDecimal(v, 1024, &number) || number == 0)
                bad(v);
            config.demuxLines = static_cast<uint16_t>(number);
        } else if (option == "--eof-lines") {
            const char *v = value();
            if (!parseDecimal(v, 65535, &number))
                bad(v);
            config.eofLines = static_cast<uint32_t>(number);
        } else if (option == "--short-sides") {
            const char *v = value();
            if (!parseDecimal(v, 65535, &number))
                bad(v);
            config.shortSideLines = static_cast<uint32_t>(number);
        } else if (option == "--eof-last") {
            config.eofLast = true;
        } else if (option == "--continuous") {
            config.continuous = true;
        } else if (option == "--jpeg-line-granularity") {
            const char *v = value();
            // The limit of 16 alone would let through values such as 4, hence the explicit list.
            if (!parseDecimal(v, 16, &number) || (number != 1 && number != 8 && number != 16))
                bad(v);
            config.jpegGranularity = static_cast<uint8_t>(number);
        } else if (option == "--no-jpeg") {
            config.jpeg = false;
        } else if (option == "--flatbed") {
            config.flatbed = true;
        } else if (option == "--multifeed-ask") {
            config.multifeedAsk = true;
        } else if (option == "--multifeed-at-release") {
            config.multifeedAtRelease = true;
        } else if (option == "--ultrasonic") {
            config.ultrasonic = true;
        } else if (option == "--prefeed") {
            config.preFeed = true;
        } else if (option == "--error-diffusion") {
            config.errorDiffusion = true;
        } else if (option == "--state") {
            config.statePath = value();
        } else if (option == "--log") {
            logPath = value();
        } else if (option == "--control") {
            config.controlPath = value();
        } else if (option == "--fault") {
            const char *v = value();
            auto rule = parseFaultRule(v);
            if (!rule)
                bad(v);
            // Rules are only collected here, since the DeviceCore that arms them is built after
            // all options are known.
            faults.push_back(*rule);
        } else if (option == "--write-pelo") {
            peloHome = value();
        } else if (option == "--self-check") {
            selfCheck = true;
        } else if (option == "--help" || option == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "merrow-emulator: unknown option %s\n", option.c_str());
            usage(stderr);
            return 2;
        }
    }

    TraceLog log;
    // Opened ahead of both the self-check and the normal run, because each writes to it. Without
    // --log the path is empty, which open() treats as success.
    if (!log.open(logPath)) {
        std::fprintf(stderr, "merrow-emulator: cannot open log %s\n", logPath.c_str());
        return 2;
    }
    if (selfCheck) {
        std::string report;
        // With --pages 0 the feeder would be empty, so the self-check gets one sheet.
        if (config.pages == 0)
            config.pages = 1;
        bool ok = runSelfCheck(config, &log, &report);
        std::printf("merrow-emulator self-check: %s: %s\n", ok ? "passed" : "FAILED", report.c_str());
        return ok ? 0 : 1;
    }

    DeviceCore core(config, &log);
    // Arming precedes listen(), so the rules are in place before the first host can connect and be
    // greeted.
    for (const FaultRule &rule : faults) {
        core.faults().arm(rule);
        log.event("armed " + rule.text);
    }
    LinkServer server(&core, &log);
    std::string error;
    // From here on the kernel queues incoming hosts, although none is greeted until run() starts.
    // The cast is lossless because --port was limited to 65535.
    if (!server.listen(static_cast<uint16_t>(port), &error)) {
        std::fprintf(stderr, "merrow-emulator: %s\n", error.c_str());
        return 1;
    }
    // Uses server.port() rather than the requested `port`, which may be 0. It comes before the
    // port file, so whoever waits for that file finds Pelo.json already written.
    if (!peloHome.empty() && !writePeloJson(peloHome, config, server.port(), &error)) {
        std::fprintf(stderr, "merrow-emulator: %s\n", error.c_str());
        return 1;
    }
    if (!portFile.empty()) {
        // Written through a rename so a reader never sees a partial number.
        const std::string temporary = portFile + ".tmp";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the rename. The temporary name lies in the same directory, as rename()
        // can't cross file systems.
        std::ofstream(temporary) << server.port() << "\n";
        if (std::rename(temporary.c_str(), portFile.c_str()) != 0) {
            std::fprintf(stderr, "merrow-emulator: cannot write %s\n", portFile.c_str());
            return 1;
        }
    }
    // Set before the handlers are installed; a signal handled while it was still -1 would be
    // swallowed. Until then SIGINT and SIGTERM keep the disposition the process started with.
    gWakeFd = server.wakeFd();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    server.run();
    return 0;
}
