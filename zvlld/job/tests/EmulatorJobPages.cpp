// EmulatorJobPages.cpp - scan parameters and expected pages of the
// whole-job tests.
#include "EmulatorJobPages.h"

#include "core/pages.h"
#include "device/CHeron.h"

namespace zvlld::jobtest {

// Gives the emulator tests both ends of a comparison: the settings a client asks for and the bytes
// expected back, plus what the emulator logged in between. Requested parameters and rendered pages
// are derived from the same JobGeometry, so they describe one page. Log text is decoded by one hex
// helper, which the send extraction uses for command blocks and data alike.
const CDeviceDescription *emulatedDeviceTable()
{
    // Static storage keeps the returned pointer valid while the table stays registered.
    static const CDeviceDescription table[] = {
        CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CHeron::Create, 0x3A5D, 0x0101),
        CDeviceDescription(),
    };
    return table;
}

std::vector<uint8_t> bytesOfHex(const std::string &hex)
{
    std::vector<uint8_t> out;
    // A trailing odd digit is dropped: "A80" yields the single byte A8.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::vector<uint8_t>> sentBlocks(const std::vector<std::string> &logLines, uint16_t dataType)
{
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < logLines.size(); ++i) {
        const std::string &l = logLines[i];
        if (l.rfind("RX CMD AA", 0) != 0)
            continue;
        // Skipping 7 characters drops "RX CMD " but keeps AA as block[0], so the big-endian type
        // sits in bytes 3 and 4.
        const std::vector<uint8_t> block = bytesOfHex(l.substr(7));
        if (block.size() < 5 || ((block[3] << 8) | block[4]) != dataType)
            continue;
        // Stopping at the next command keeps a send without data from claiming a later command's
        // bytes.
        for (size_t j = i + 1; j < logLines.size() && logLines[j].rfind("RX CMD ", 0) != 0; ++j)
            if (logLines[j].rfind("RX DATA ", 0) == 0) {
                out.push_back(bytesOfHex(logLines[j].substr(8)));
                break;
            }
    }
    return out;
}

SCANPARAMETER_VER200 scanParametersFor(const JobGeometry &g)
{
    SCANPARAMETER_VER200 scan{};
    scan.Version = 200;
    scan.Size = sizeof scan;
    scan.BaseRes = 300;
    scan.XRes = scan.YRes = g.res;
    // Multiplying first keeps precision: 1700 pixels at 200 dpi become 2550 base units.
    scan.Width = g.pixels * 300 / g.res;
    scan.Length = g.lines * 300 / g.res;
    scan.PixelNum = g.pixels;
    scan.LineNum = g.lines;
    scan.BitsPerPixel = g.bits;
    scan.BytesPerLine = g.pixels * g.bits / 8;
    scan.ScanMode = g.mode;
    scan.ScanMethod = g.method;
    return scan;
}

std::vector<uint8_t> renderedSide(const JobGeometry &g, uint32_t ordinal, uint32_t sheet, int side)
{
    mrz::emu::PageRenderer renderer({});
    mrz::emu::PageFormat f;
    // Depths other than 1 and 8 render as 24-bit colour.
    f.format = g.bits == 1   ? mrz::emu::PixelFormat::Lineart
               : g.bits == 8 ? mrz::emu::PixelFormat::Gray8
                             : mrz::emu::PixelFormat::Colour24;
    f.pixels = g.pixels;
    f.lines = g.lines;
    f.xRes = f.yRes = g.res;
    mrz::emu::RenderedSide out;
    return renderer.render(f, ordinal, sheet, side, &out) ? out.bytes : std::vector<uint8_t>{};
}

} // namespace zvlld::jobtest
