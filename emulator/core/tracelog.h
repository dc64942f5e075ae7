// tracelog.h - the emulator's exchange log: one line per header, command
// block, data phase from the host, status and event.
//
// Line format (see emulator/README.md):
//   "<DIR> <KIND> <HEX>"   DIR is RX (host to emulator) or TX (emulator to
//                          host); KIND is HDR, CMD, DATA, STATUS, SENSE,
//                          GREETING;
//                          HEX the bytes, upper-case, no separators
//   "EV <text>"            events: connections, faults fired, pages
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace mrz::emu {

class TraceLog {
public:
    TraceLog() = default;
    // Appends to `path`; an empty path logs nothing. Returns false when the
    // file cannot be opened.
    bool open(const std::string &path);

    void bytes(const char *direction, const char *kind, std::span<const uint8_t> data);
    void event(const std::string &text);

private:
    struct FileCloser {
        void operator()(FILE *f) const { std::fclose(f); }
    };
    std::mutex mutex_;
    std::unique_ptr<FILE, FileCloser> file_;
};

std::string toHex(std::span<const uint8_t> data);

} // namespace mrz::emu
