// pelo.cpp - the network device file that names the emulated scanner.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "linkserver.h"

namespace mrz::emu {
namespace {

// Writes the JSON file that points a network scanner driver at this emulator. writePeloJson()
// creates the folder, writes one object with the helpers' quoted strings and four-digit IDs, then
// sets the permissions and checks the stream. The port must be the one actually bound, so the
// caller runs this after listening.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        // The cast matters where char is signed: bytes of a UTF-8 character would be negative,
        // hence below 0x20, and be dropped along with the control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        out += c;
    }
    return out + "\"";
}

std::string hex4(uint16_t v)
{
    char text[8];
    // Pads with zeros, so 0x101 becomes "0101".
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

} // namespace

bool writePeloJson(const std::string &home, const DeviceConfig &config, uint16_t port, std::string *error)
{
    const std::filesystem::path folder = std::filesystem::path(home) / "Documents" / "Pelo";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        *error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    // A configured model name wins; otherwise the name follows from the product ID.
    const std::string model = config.modelName.empty() ? modelNameFor(config.productId) : config.modelName;
    const std::string product = "MERROW " + model;
    // Members in the tool's order: keys sorted by character code.
    std::ofstream file(folder / "Pelo.json", std::ios::trunc);
    file << "{\n"
         << "    \"Capability\": 3,\n"
         << "    \"DeviceName\": " << quoted(product) << ",\n"
         << "    \"DeviceType\": 0,\n"
         << "    \"IpAddr\": \"127.0.0.1\",\n"
         << "    \"IpV6Addr\": \"\",\n"
         << "    \"LoginUser\": \"\",\n"
         << "    \"MacAddr\": \"\",\n"
         << "    \"PID\": \"" << hex4(config.productId) << "\",\n"
         << "    \"ProductName\": " << quoted(product) << ",\n"
         << "    \"ScSiPort\": " << port << ",\n"
         << "    \"SerialNo\": " << quoted(config.serial) << ",\n"
         << "    \"VID\": \"" << hex4(config.vendorId) << "\",\n"
         << "    \"VendorName\": \"Merrow\"\n"
         << "}\n";
    // As the network tool leaves them, whatever the umask: the driver
    // ignores a device file that others could change.
    using std::filesystem::perms;
    // Replaces the whole mode, giving 0755 for the folder and 0644 for the file, so write bits for
    // group and others are cleared.
    std::filesystem::permissions(
        folder, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec, ec);
    std::filesystem::permissions(folder / "Pelo.json",
                                 perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, ec);
    // This one test also catches a failed open or an earlier failed write, because the stream
    // keeps its error state.
    if (!file.flush()) {
        *error = "cannot write " + (folder / "Pelo.json").string();
        return false;
    }
    return true;
}

} // namespace mrz::emu
