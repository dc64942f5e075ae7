// The crop entries of the loaded library on drawn carrier-sheet scans.
#include "sheet_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace lv::cs::test {

namespace {

// Runs drawn pages through crop functions looked up by name in a shared library and measures what
// comes out. The function pointers kept here are shared by every crop and stay null until
// loadLibrary has bound them, so that call has to succeed first. A crop then passes a page's
// record to the first entry, hands the lines it asks for to the second, and copies the output
// before the library's block is freed. cutLayout judges such a crop against the size of the drawn
// document.
struct Library {
    const lvtest::Library *library = nullptr;
    decltype(&DeskewCropCont) cont = nullptr;
    decltype(&GetDeskewCropContImage) get = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
};

Library &library()
{
    static Library lib;
    return lib;
}

} // namespace

NIDATA pageRecord(const CarrierPage &p, int scanType)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = uint8_t(scanType);
    ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
    ni.InImage.SamplePerPixel = uint8_t(p.channels);
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.bytesPerLine);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    ni.InImage.CurPages = 1;
    std::snprintf(ni.Model, sizeof ni.Model, "CAFEF00D");
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB = 255;
    ni.OutImage.Rotate = 1;
    return ni;
}

Cropped takeOutput(long result, long status, void *des, const NIDATA &ni, long (*freeMemory)(void *))
{
    Cropped c;
    c.result = result;
    c.status = status;
    c.width = int(ni.OutImage.ImageWidth);
    c.height = int(ni.OutImage.ImageHeight);
    c.channels = ni.InImage.SamplePerPixel;
    // The copy takes the rows as packed, width times channels bytes each with no padding.
    if (result == 0 && des != nullptr)
        c.pixels.assign(static_cast<uint8_t *>(des),
                        static_cast<uint8_t *>(des) + size_t(c.width) * size_t(c.height) * size_t(c.channels));
    // Runs after a failed crop too, and only once the pixels are copied, so des is dead to the
    // caller from here on.
    freeMemory(des);
    return c;
}

bool loadLibrary(const std::string &settingsText, const std::string &path)
{
    Library &l = library();
    if (l.library != nullptr)
        return true;
    if (path.empty()) {
        l.library = &lvtest::programLibrary();
    } else {
        // Static, so the library and the pointers bound from it outlive this call.
        static const lvtest::Library other(path);
        l.library = &other;
    }
    if (!l.library->loaded())
        return false;
    l.library->bind(l.cont, "DeskewCropCont");
    l.library->bind(l.get, "GetDeskewCropContImage");
    l.library->bind(l.freeMemory, "FreeMemory");
    auto init = l.library->symbol<decltype(&InitializeLibEx2)>("InitializeLibEx2");
    auto setPath = l.library->symbol<decltype(&SetLumivexINIPath)>("SetLumivexINIPath");
    if (l.cont == nullptr || l.get == nullptr || l.freeMemory == nullptr || init == nullptr || setPath == nullptr)
        return false;
    init(nullptr, nullptr, nullptr, nullptr, nullptr);
    char dir[] = "/tmp/cs_settings_XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return false;
    const std::string file = std::string(dir) + "/Lumivex.ini";
    // The section name must equal the Model that pageRecord writes. The temporary stream closes at
    // the end of this statement, so the text is in the file before the crop below reads it.
    std::ofstream(file) << "[CAFEF00D]\n" << settingsText;
    setPath(dir);
    // The settings are read by the first crop that passes its checks: a
    // small blank page, whose result does not matter.
    CarrierPageDesign d;
    d.header = Header::None;
    d.sheet = false;
    CarrierPage page = drawCarrierPage(d);
    cropAsOneImage(page, 0x01);
    setPath(nullptr);
    std::remove(file.c_str());
    rmdir(dir);
    return true;
}

// With every line in the first image none are left over, so the second entry gets a null next
// image and 0 lines.
Cropped cropAsOneImage(CarrierPage &page, uint8_t autoCrop) { return cropAsTwoImages(page, autoCrop, page.height); }

Cropped cropAsTwoImages(CarrierPage &page, uint8_t autoCrop, int32_t firstLines)
{
    const Library &l = library();
    NIDATA ni = pageRecord(page, 1);
    ni.OutImage.AutoCrop = autoCrop;
    // Replaces the full height set by pageRecord, so the record announces only the first image
    // although the buffer holds the whole page.
    ni.InImage.Line = uint32_t(firstLines);
    void *des = nullptr;
    long status = 1, request = 0;
    long r = l.cont(page.pixels.data(), &des, &ni, nullptr, &status, &request);
    if (r == 0) {
        // Keeps the request inside the page: with 1000 lines and 900 in the first image, a request
        // of 150 becomes 100 and a negative one 0.
        const long rest = page.height - firstLines, lines = std::min(std::max(request, 0L), rest);
        uint8_t *next = lines > 0 ? page.pixels.data() + int64_t(firstLines) * page.bytesPerLine : nullptr;
        r = l.get(page.pixels.data(), &des, &ni, next, &status, lines);
    }
    return takeOutput(r, status, des, ni, library().freeMemory);
}

bool belowLeastSize(const CarrierPageDesign &d) { return d.docW - 0.04 < 0.82 || d.docH - 0.06 < 0.82; }

LayoutCut cutLayout(const CarrierPageDesign &d, bool notTopAligned)
{
    CarrierPage page = drawCarrierPage(d);
    LayoutCut c;
    c.out = cropAsOneImage(page, notTopAligned ? 0x81 : 0x01);
    const double width = d.docW * d.dpi, length = (d.docH - 0.06) * d.dpi;
    // Four sample pixels in all, or 1 % once that is more, which is above 4 inches: 440 pixels at
    // 200 dpi may differ by 8, 500 pixels at 100 dpi by 5.
    const auto tolerance = [&](double size) { return std::max(4.0 * d.dpi / 100, 0.01 * size); };
    c.widthError = int(std::lround(c.out.width - width));
    c.lengthError = int(std::lround(c.out.height - length));
    const bool success = c.out.result == 0 && c.out.status == SS_OK;
    c.whole = success && std::abs(c.widthError) <= tolerance(width) && std::abs(c.lengthError) <= tolerance(length);
    // A refusal also returns result 0, so only the status tells it from a success. A wrong size
    // given with success leaves whole, refused and failed all false.
    c.refused = c.out.result == 0 && c.out.status == SS_ORIENTATIONUNKNOWN;
    c.failed = !success && !c.refused;
    c.small = belowLeastSize(d);
    return c;
}

} // namespace lv::cs::test
