// Seeds of the device_replies target: one driver session per model against
// the scanner emulator's device core, its replies recorded in the target's
// input layout (with the emulator's greeting text and configuration
// descriptor).
//
//   fuzz_device_seeds <folder>
#include "ScriptedScanner.h"

#include "core/devicecore.h"
#include "core/tracelog.h"

#include <cstdio>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

// Passes the driver's traffic to the emulator core and keeps what the core answers. Only
// successful data reads and status bytes are recorded, in the order the session asks for them,
// because those are the only calls for which the target's InputReplies takes input bytes.
class EmulatorReplies final : public fuzzdevice::ReplySource {
public:
    explicit EmulatorReplies(mrz::emu::DeviceCore &core) : m_core(core) {}
    void command(const uint8_t *block) override
    {
        // A USB setup packet: 0x40 is a vendor request from host to device, and the 12 is the low
        // byte of the length. The block must therefore hold at least 12 readable bytes.
        static constexpr uint8_t kSetup[8] = {0x40, 4, 0, 0, 0, 0, 12, 0};
        m_core.control(std::span<const uint8_t, 8>(kSetup), std::span<const uint8_t>(block, 12));
    }
    bool dataIn(uint8_t *data, uint32_t length) override
    {
        uint32_t got = 0;
        while (got < length) {
            const mrz::emu::Answer a = m_core.bulkIn(length - got);
            // An answer may be shorter than asked, so a read of 100 can arrive as 64 and then 36.
            // An empty one would loop forever and a longer one would overrun the buffer, so both
            // fail the read with nothing recorded.
            if (!a.ok || a.data.empty() || a.data.size() > length - got)
                return false;
            std::memcpy(data + got, a.data.data(), a.data.size());
            got += static_cast<uint32_t>(a.data.size());
        }
        recorded.insert(recorded.end(), data, data + length);
        return true;
    }
    bool dataOut(const uint8_t *data, uint32_t length) override
    {
        return m_core.bulkOut(std::span<const uint8_t>(data, length)).ok;
    }
    bool status(uint8_t *statusByte) override
    {
        const mrz::emu::Answer a = m_core.bulkIn(3);
        if (!a.ok || a.data.size() != 3)
            return false;
        *statusByte = a.data[2];
        // Just the last of the three bytes is kept, since the target reads one byte per status.
        recorded.push_back(a.data[2]);
        return true;
    }

    std::vector<uint8_t> recorded;

private:
    mrz::emu::DeviceCore &m_core;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_device_seeds <folder>\n");
        return 2;
    }
    for (size_t model = 0; model < std::size(fuzzdevice::kScriptedProductIds); ++model) {
        const uint16_t productId = fuzzdevice::kScriptedProductIds[model];
        mrz::emu::DeviceConfig config;
        config.productId = productId;
        config.serial = fuzzdevice::kSerial;
        mrz::emu::TraceLog trace; // not opened: nothing is logged
        // A new core for each model, so no device state carries over between seeds.
        mrz::emu::DeviceCore core(config, &trace);
        EmulatorReplies replies(core);
        fuzzdevice::RunSession(productId, replies);

        char greeting[32];
        // Four-digit IDs and two separators take 10 characters, leaving 17 for the serial: the
        // target uses at most 27 and would read any surplus as the descriptor length.
        std::snprintf(greeting, sizeof greeting, "%04X&%04X&%s", fuzzdevice::kVendorId, productId, fuzzdevice::kSerial);
        const std::vector<uint8_t> descriptor = core.configurationDescriptor();
        std::vector<uint8_t> seed = {static_cast<uint8_t>(model), static_cast<uint8_t>(std::strlen(greeting))};
        seed.insert(seed.end(), greeting, greeting + std::strlen(greeting));
        // Low byte first: 300 bytes is stored as 0x2C, 0x01.
        seed.push_back(static_cast<uint8_t>(descriptor.size()));
        seed.push_back(static_cast<uint8_t>(descriptor.size() >> 8));
        seed.insert(seed.end(), descriptor.begin(), descriptor.end());
        seed.insert(seed.end(), replies.recorded.begin(), replies.recorded.end());

        const std::string path = std::string(argv[1]) + "/session-" + std::to_string(productId) + ".bin";
        FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(seed.data(), 1, seed.size(), f) != seed.size()) {
            std::fprintf(stderr, "fuzz_device_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
        std::fclose(f);
        std::printf("%s: %zu reply bytes\n", path.c_str(), replies.recorded.size());
    }
    return 0;
}
