// state.cpp - the emulated scanner's persistent state.
#include "state.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "byteorder.h"
#include "tracelog.h"

namespace mrz::emu {
namespace {

// Decodes two digits per byte, so "0f10" gives 15, 16. Empty text succeeds with no bytes, which
// lets a tag saved with an empty value load again. On failure `out` may hold the bytes decoded so
// far.
bool fromHex(const std::string &text, std::vector<uint8_t> *out)
{
    if (text.size() % 2)
        return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &v) != 1)
            return false;
        out->push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// Cuts text longer than `size` and writes no terminator or padding; the zeros behind a short text
// come from the caller's cleared record.
void copyText(uint8_t *dst, size_t size, const std::string &text)
{
    for (size_t i = 0; i < size && i < text.size(); ++i)
        dst[i] = static_cast<uint8_t>(text[i]);
}

} // namespace

NvramRecord makeFactoryNvram(const std::string &serial, const std::string &formalName)
{
    NvramRecord r{};
    r[nvram::kVersion] = 2;
    putBE16(&r[nvram::kSize], static_cast<uint32_t>(r.size()));
    // Month, day and year as three 16-bit words at 33, 35 and 37, ending just before the
    // first-scan date at 39.
    putBE16(&r[nvram::kBornMonth], 1);
    putBE16(&r[nvram::kBornMonth + 2], 15);
    putBE16(&r[nvram::kBornMonth + 4], 2024);
    // First-scan date left 0: the host writes it on first use.
    copyText(&r[nvram::kSerial], 24, serial);
    putBE16(&r[nvram::kPowerSaving], 15);
    copyText(&r[nvram::kFormalName], 16, formalName);
    r[nvram::kPreFeed] = 2;
    return r;
}

bool DeviceState::load(const std::string &path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return true; // a first run
    std::ifstream file(path);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        std::vector<uint8_t> bytes;
        if (key == "nvram") {
            // Decoded aside and checked for the full 262 bytes first, so a damaged line leaves the
            // current record untouched.
            if (fromHex(value, &bytes) && bytes.size() == nvram.size()) {
                std::copy(bytes.begin(), bytes.end(), nvram.begin());
            }
        } else if (key == "sheets") {
            sheets = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (key.rfind("tag.", 0) == 0) {
            int tag = std::atoi(key.c_str() + 4);
            // atoi gives 0 for a tag without a number, which the range check drops. A repeated tag
            // replaces the earlier value.
            if (tag >= 1 && tag <= 22 && fromHex(value, &bytes) && bytes.size() <= 16)
                tags[tag] = bytes;
        }
    }
    return true;
}

bool DeviceState::save(const std::string &path) const
{
    // Kept beside the target so the rename stays within one file system; a failed write leaves the
    // old state file in place.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::trunc);
        if (!file)
            return false;
        file << "nvram=" << toHex(nvram) << "\n";
        file << "sheets=" << sheets << "\n";
        for (const auto &[tag, value] : tags)
            file << "tag." << tag << "=" << toHex(value) << "\n";
        // Flushing brings out write errors before the rename; the closing brace then closes the
        // file.
        if (!file.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace mrz::emu
