// tracelog.cpp - the exchange log.
#include "tracelog.h"

namespace mrz::emu {

// Writes the exchange log as text, one line per record. Both record writers format, write and
// flush under one mutex, so lines from several threads don't mix and can be read while the
// emulator runs. With no file open they do nothing.
std::string toHex(std::span<const uint8_t> data)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(data.size() * 2);
    for (uint8_t b : data) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

bool TraceLog::open(const std::string &path)
{
    std::lock_guard lock(mutex_);
    // Closes the previous file first, so an empty path also ends earlier logging.
    file_.reset();
    if (path.empty())
        return true;
    file_.reset(std::fopen(path.c_str(), "a"));
    return file_ != nullptr;
}

void TraceLog::bytes(const char *direction, const char *kind, std::span<const uint8_t> data)
{
    std::lock_guard lock(mutex_);
    if (!file_)
        return;
    std::fprintf(file_.get(), "%s %s %s\n", direction, kind, toHex(data).c_str());
    std::fflush(file_.get());
}

void TraceLog::event(const std::string &text)
{
    std::lock_guard lock(mutex_);
    if (!file_)
        return;
    std::fprintf(file_.get(), "EV %s\n", text.c_str());
    std::fflush(file_.get());
}

} // namespace mrz::emu
