// The device-side parsers fed as a scripted device: the network link's
// greeting and configuration descriptor, then a whole driver session whose
// every reply (inquiry and its ability tables, sense records, NVRAM
// layouts, status bytes) comes from the input.
//
// Input: byte 0 the model; a greeting (length byte, at most 27 bytes used);
// a configuration descriptor (16-bit length, little-endian); then the
// replies, taken in order: each data phase its length in bytes, each status
// one byte. Past the end, data reads fail.
#include "ScriptedScanner.h"

#include "io/PLClientDirectLink.h"
#include "io/PLIODirectLink.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace {

class InputReplies final : public fuzzdevice::ReplySource {
public:
    InputReplies(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    void command(const uint8_t *) override {}
    bool dataIn(uint8_t *data, uint32_t length) override
    {
        if (m_size - m_pos < length)
            return false;
        std::memcpy(data, m_data + m_pos, length);
        m_pos += length;
        return true;
    }
    bool dataOut(const uint8_t *, uint32_t) override { return true; }
    bool status(uint8_t *statusByte) override
    {
        if (m_pos >= m_size)
            return false;
        *statusByte = m_data[m_pos++];
        return true;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const uint16_t productId = fuzzdevice::kScriptedProductIds[data[0] % std::size(fuzzdevice::kScriptedProductIds)];
    size_t pos = 1;
    const size_t greeting = std::min<size_t>({data[pos++], 27, size - pos});
    zvlld::JudgeGreeting(std::string_view(reinterpret_cast<const char *>(data + pos), greeting), fuzzdevice::kVendorId,
                         productId, fuzzdevice::kSerial);
    pos += greeting;
    if (size - pos < 2)
        return 0;
    const size_t config = std::min<size_t>(data[pos] | (data[pos + 1] << 8), size - pos - 2);
    pos += 2;
    zvlld::FindLinkEndpoints(data + pos, static_cast<uint32_t>(config));
    pos += config;

    InputReplies replies(data + pos, size - pos);
    fuzzdevice::RunSession(productId, replies);
    return 0;
}
