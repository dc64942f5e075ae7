// Every image export of libLumivex on records and pixels from the input:
// the export, the region (bounded sizes, offsets and stride padding), the
// depth and the output settings of NIDATA, then the pixels. The source
// buffer holds exactly the whole rows the record spans, so a read past
// them is a finding. The exports come from lumivex/tests/export_table.h:
// an export added there is fuzzed here too.
//
// Two further kinds of call: a record spoilt by one of the hostile rows of
// lumivex/tests/hostile_records.h (the buffer stays the bounded one: the
// export must refuse without reading through the record), and an output
// buffer of the caller's own in *pDes, larger than any output of the page
// (the export refuses it; it never writes, frees or grows it).
//
// A twist, picked after them, changes an ordinary call (most of its values
// leave it as it is, as do inputs that end before it): a resolution no scan
// has (1, 2 or 9600 dpi: the work must stay bounded by the page), a mode
// the mode table does not know, rows one byte short of the region's (a
// colour record at 32 bits over rows of three bytes a pixel), or an output
// buffer of 64 bytes, the caller's own (refused) or a block of the library
// (grown).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "RecycledBlocks.h"
#include "frame/memory.h"
#include "export_table.h"
#include "hostile_records.h"
#include "lumivex/lumivex.h"

namespace {

struct Depth {
    uint8_t scanMode, bits, samples;
};
constexpr Depth kDepths[] = {{1, 1, 1}, {2, 8, 1}, {4, 24, 3}, {8, 32, 4}};

// An output size the input asks for (a fixed-size crop's): below 512, or
// one the exports must refuse (the top two bits set). A size in between is
// honoured: one input of a few bytes then had the crop fill gigabytes of
// padding, for many seconds, where a small page reaches the same code.
uint32_t boundedOutputSize(uint32_t asked) { return asked >= 0xC0000000u ? asked : asked % 512; }

// The output settings from the input, with every pointer field cleared:
// the tables they name are the caller's memory.
void fillOutImage(FuzzedDataProvider &in, NIDATA &ni)
{
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(sizeof ni.OutImage);
    bytes.resize(sizeof ni.OutImage, 0);
    std::memcpy(&ni.OutImage, bytes.data(), sizeof ni.OutImage);
    ni.OutImage.BW.HalftoneTable = nullptr;
    ni.OutImage.BW.TableM = nullptr;
    ni.OutImage.Gray.TableM = nullptr;
    ni.OutImage.Color.TableM = nullptr;
    ni.OutImage.Color.TableR = nullptr;
    ni.OutImage.Color.TableG = nullptr;
    ni.OutImage.Color.TableB = nullptr;
    ni.OutImage.InternalUse = 0; // a JPEG id names library state, not input
    ni.OutImage.ImageWidth = boundedOutputSize(ni.OutImage.ImageWidth);
    ni.OutImage.ImageHeight = boundedOutputSize(ni.OutImage.ImageHeight);
}

enum class Twist : uint8_t {
    None,
    ResolutionOne,
    ResolutionTwo,
    ResolutionFine,
    UnknownMode,
    ShortRows,
    SmallCallerBuffer,
    SmallLibraryBlock,
};

void twistRecord(Twist twist, uint8_t twistByte, LVINIMAGE &r)
{
    const uint64_t width = uint64_t{r.x} + r.Pixel;
    switch (twist) {
    case Twist::ResolutionOne: r.XRes = r.YRes = 1; break;
    case Twist::ResolutionTwo: r.XRes = r.YRes = 2; break;
    case Twist::ResolutionFine: r.XRes = r.YRes = 9600; break;
    case Twist::UnknownMode: {
        // A colour bit beside another mode's, over the depth's own pixels.
        static constexpr uint8_t kUnknown[] = {0x0C, 0x14, 0x24, 0x44};
        r.ScanMode = kUnknown[twistByte / 7 % std::size(kUnknown)];
        break;
    }
    case Twist::ShortRows:
        if (r.BitsPerPixel >= 24) {
            // A colour record at 32 bits over rows of three bytes a pixel.
            r.ScanMode = 4;
            r.BitsPerPixel = 32;
            r.BytesPerLine = static_cast<uint32_t>(3 * width);
        } else {
            r.BytesPerLine = static_cast<uint32_t>((width * r.BitsPerPixel + 7) / 8 - 1);
        }
        break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzztarget::RecycledBlocks::install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const lvtest::ImageExport &op =
        lvtest::kImageExports[in.ConsumeIntegralInRange<size_t>(0, std::size(lvtest::kImageExports) - 1)];
    const Depth depth = kDepths[in.ConsumeIntegralInRange<size_t>(0, std::size(kDepths) - 1)];

    NIDATA ni{};
    ni.Size = sizeof ni;
    LVINIMAGE &r = ni.InImage;
    r.ScanType = in.ConsumeIntegralInRange<uint8_t>(0, 3);
    r.ScanMode = depth.scanMode;
    r.BitsPerPixel = depth.bits;
    r.SamplePerPixel = depth.samples;
    r.x = in.ConsumeIntegralInRange<uint16_t>(0, 8);
    r.y = in.ConsumeIntegralInRange<uint16_t>(0, 8);
    r.Pixel = in.ConsumeIntegralInRange<uint32_t>(1, 160);
    r.Line = in.ConsumeIntegralInRange<uint32_t>(1, 160);
    r.XRes = r.YRes = in.PickValueInArray<uint16_t>({50, 100, 150, 200, 300, 600});
    r.BackgroundColor = in.ConsumeIntegral<uint8_t>();
    r.CurPages = in.ConsumeIntegral<uint16_t>();
    const uint64_t packed = ((uint64_t{r.x} + r.Pixel) * r.BitsPerPixel + 7) / 8;
    r.BytesPerLine = static_cast<uint32_t>(packed + in.ConsumeIntegralInRange<uint32_t>(0, 64));
    r.ScanTypeMaxWidth = static_cast<uint16_t>(r.x + r.Pixel);
    // 0: an ordinary call; 1: a hostile record; 2: the caller's own output.
    const int kind = in.ConsumeIntegralInRange(0, 2);
    const lvtest::BadRecord &hostile =
        lvtest::kBadRecords[in.ConsumeIntegralInRange<size_t>(0, std::size(lvtest::kBadRecords) - 1)];
    const uint8_t twistByte = in.ConsumeIntegral<uint8_t>();
    const Twist twist = twistByte < 128 ? Twist::None : static_cast<Twist>(1 + twistByte % 7);
    fillOutImage(in, ni);
    twistRecord(twist, twistByte, r);

    // The rows the record spans: its last row ends with the region's, which
    // may pass a stride that holds only the region's own width.
    const size_t rows = size_t{r.y} + r.Line;
    const size_t lastRow = ((size_t{r.x} + r.Pixel) * r.BitsPerPixel + 7) / 8;
    const size_t bytes = std::max(rows * r.BytesPerLine, (rows - 1) * r.BytesPerLine + lastRow);
    std::vector<uint8_t> source = in.ConsumeBytes<uint8_t>(bytes);
    source.resize(bytes, 0xEE);
    std::vector<uint8_t> infrared(size_t{r.Pixel} * r.Line, 0xC0);
    // Four bytes a pixel, whatever stride: room for any output of the page.
    // A black-and-white output's rows lie OutImage.BW.BytesPerLine apart,
    // a stride the caller chooses (the exports fill it in only when it is
    // 0): a caller that gives its own buffer sizes it by that stride too.
    const size_t room = std::max(4 * rows * std::max<size_t>(r.BytesPerLine, 4 * (size_t{r.x} + r.Pixel)),
                                 rows * ni.OutImage.BW.BytesPerLine) +
                        64;
    // A small buffer only for exports that write an image: the angle list's
    // size is the caller's by its count.
    const bool small = op.outBits != 0 && (twist == Twist::SmallCallerBuffer || twist == Twist::SmallLibraryBlock);
    const size_t ownBytes = kind == 2 ? room : small && twist == Twist::SmallCallerBuffer ? 64 : 0;
    const std::unique_ptr<uint8_t[]> own = ownBytes != 0 ? std::make_unique<uint8_t[]>(ownBytes) : nullptr;
    if (kind == 1)
        hostile.spoil(r);

    void *des = own.get();
    if (des == nullptr && small && twist == Twist::SmallLibraryBlock)
        des = AllocateMemory(nullptr, 64, 0);
    long status = 0;
    op.call(lvtest::ExportCall{source.data(), infrared.data(), &des, &ni, &status});
    if (des != own.get())
        FreeMemory(des);
    // Whatever queue or crop state the call left is reset for the next one.
    long ignored = 0;
    DeskewCropCont(nullptr, nullptr, &ni, nullptr, &ignored, &ignored);
    return 0;
}
