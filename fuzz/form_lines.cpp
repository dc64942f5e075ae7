// FormLinesRemoval on an arbitrary 1-bit page: the first eight bytes give
// the width and height (1 to 512), the stride slack, the resolution, the
// line type and the length at 300 dpi; the rest are the page's rows.
#include "lumivex/lumivex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    const uint32_t width = 1u + ((uint32_t(data[0]) << 8 | data[1]) % 512u);
    const uint32_t height = 1u + ((uint32_t(data[2]) << 8 | data[3]) % 512u);
    const uint32_t stride = (width + 7) / 8 + (data[4] & 3);
    const uint16_t dpi = uint16_t(50 + data[5] * 3);
    const uint8_t kind = data[6] & 7;
    const int16_t length = data[7] == 0xFF ? int16_t(-1) : int16_t(int16_t(int8_t(data[7])) * 8);
    std::vector<uint8_t> page(size_t(stride) * height, 0xFF);
    for (size_t i = 8; i < size && i - 8 < page.size(); ++i)
        page[i - 8] = data[i];

    NIDATA ni{};
    ni.InImage.ScanMode = 1;
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.BytesPerLine = stride;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.OutImage.FormLineRemoval.byteLineTypeBeRemoved = kind;
    ni.OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi = length;
    void *out = nullptr;
    long status = 0;
    FormLinesRemoval(page.data(), &out, &ni, nullptr, &status);
    FreeMemory(out);
    return 0;
}
