/*
 * export_table.h - every image export of libLumivex behind one call form,
 * for the tests that run them all (caller buffers, record bounds) and for
 * the fuzz target of the image records.
 *
 * A new export is one line in kImageExports: its name, the page it takes
 * and a call that fills its own extra arguments from ExportCall.
 */
#ifndef LUMIVEX_TESTS_EXPORT_TABLE_H
#define LUMIVEX_TESTS_EXPORT_TABLE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lumivex/lumivex.h"
#include "scratch_dir.h"

namespace lvtest {

enum class PageKind {
    Bilevel, // 1-bit, ScanMode 1, set bits light
    Gray,    // 8-bit, ScanMode 2
    Colour, // 24-bit, ScanMode 4
};

/* What one call hands an export; extras are made per call. */
struct ExportCall {
    void *src = nullptr;
    void *ir = nullptr; // the infrared page: one byte per pixel, src's size
    void **des = nullptr;
    NIDATA *ni = nullptr;
    long *status = nullptr;
};

struct ImageExport {
    const char *name;
    PageKind page;
    // Bits per pixel of the image the export leaves in *pDes; 0 when it
    // leaves none there (decisions, lists, streams within a given size).
    int outBits;
    long (*call)(const ExportCall &c);
    // The export never writes a status (its pStatus is not used).
    bool statusUnused = false;
};

namespace detail {

inline long detectAngle(const ExportCall &c)
{
    static thread_local std::array<AngleDetectEntry, 8> list{};
    void *entries = list.data();
    long count = static_cast<long>(list.size());
    // The caller's list, unless the call is about a caller's pointer.
    void **des = c.des != nullptr && *c.des == nullptr ? &entries : c.des;
    return DeskewCropOnlyDetectAngle(c.src, des, c.ni, &count, c.status);
}

inline long detectAngleBands(const ExportCall &c)
{
    static thread_local std::array<AngleDetectEntry, 8> list{};
    void *entries = list.data();
    long count = static_cast<long>(list.size());
    void **des = c.des != nullptr && *c.des == nullptr ? &entries : c.des;
    MULTIBANDIMAGE band{};
    band.pbyImage = static_cast<uint8_t *>(c.src);
    band.ulLines = c.ni != nullptr ? c.ni->InImage.y + c.ni->InImage.Line : 0;
    return DeskewCropOnlyDetectAngle_MB(1, &band, des, c.ni, &count, c.status);
}

// The flatbed path of the cover-open crop; the lamp-off scan (one byte
// per pixel) is the infrared page's buffer.
inline long noUpperCover(const ExportCall &c)
{
    if (c.ni != nullptr)
        c.ni->InImage.ScanType = 0;
    return DeskewCrop_FB_NoUpperCover(c.src, c.ir, c.des, c.ni, nullptr, nullptr, c.status);
}

inline long dropCustom(const ExportCall &c)
{
    DropColor colour{};
    colour.Drop_R = 220;
    colour.Drop_G = 30;
    colour.Drop_B = 30;
    colour.Tolerance = 50;
    colour.BackgroundLevel = 255;
    CustomColorStructure custom{&colour, 1};
    return AdvColorDrop3(c.src, c.des, c.ni, &custom, c.status);
}

inline uint8_t *redList()
{
    static uint8_t list[] = {220, 30, 30, 255, 255, 255};
    return list;
}

// One strip that is the whole run (shorter than the page length, so the
// whole image comes back), then both sides reset: the next call starts a
// run of its own.
inline long formPaper(const ExportCall &c, bool jpeg)
{
    long got = 0, result = 0;
    if (jpeg) {
        if (c.ni != nullptr)
            c.ni->OutImage.Gray.Compression = 2;
        unsigned long size = 0;
        result = ContFormPaperJpeg(c.src, c.des, c.ni, &got, c.status, &size, 5.0f, 0.0f, 0.0f, 1, 0);
    } else {
        result = ContFormPaper(c.src, c.des, c.ni, &got, c.status, 1, 5.0f, 0.0f, 0.0f, 0);
    }
    long resetStatus = 0;
    ContFormPaper(nullptr, nullptr, nullptr, nullptr, &resetStatus, 0, 0.0f, 0.0f, 0.0f, 0);
    return result;
}

// The page as both sides of a duplex sheet, merged side by side; then the
// merge reset, so the next call starts afresh.
inline long mergeTwoSides(const ExportCall &c)
{
    if (c.ni != nullptr) {
        c.ni->InImage.ScanType = 2;
        c.ni->OutImage.Merge2Side |= 0x01;
    }
    const long result = Merge2Side(c.src, c.des, c.ni, c.src, c.status);
    NIDATA reset{};
    long resetStatus = 0;
    Merge2Side(nullptr, nullptr, &reset, nullptr, &resetStatus);
    return result;
}

inline long punchHoleDetection(const ExportCall &c)
{
    PUNCHHOLEINFO boxes{};
    const long r = PunchHoleDetection(c.src, c.des, c.ni, nullptr, c.status, &boxes);
    FreeMemory(boxes.pSquareHole);
    FreeMemory(boxes.pCircleHole);
    FreeMemory(boxes.pEllipseHole);
    FreeMemory(boxes.pDoublePunchHole);
    return r;
}

inline long punchHoleRepair(const ExportCall &c)
{
    PUNCHHOLEINFO boxes{};
    boxes.pSquareHole = static_cast<PUNCHHOLE_RECT *>(std::calloc(1, sizeof(PUNCHHOLE_RECT)));
    boxes.pCircleHole = static_cast<PUNCHHOLE_RECT *>(std::calloc(1, sizeof(PUNCHHOLE_RECT)));
    boxes.pEllipseHole = static_cast<PUNCHHOLE_RECT *>(std::calloc(1, sizeof(PUNCHHOLE_RECT)));
    boxes.pDoublePunchHole = static_cast<PUNCHHOLE_PAIR *>(std::calloc(1, sizeof(PUNCHHOLE_PAIR)));
    // Lists not of the library's allocator: its release leaves them alone.
    const long r = PunchHoleRepair(c.src, c.des, c.ni, nullptr, c.status, &boxes);
    std::free(boxes.pSquareHole);
    std::free(boxes.pCircleHole);
    std::free(boxes.pEllipseHole);
    std::free(boxes.pDoublePunchHole);
    return r;
}

inline long magnify(const ExportCall &c)
{
    uint16_t param[4] = {2, 0, 300, 0};
    return ImageMagnification(c.src, c.des, c.ni, param, nullptr, c.status);
}

// Resolution 0: the chart is refused before any data would be written.
inline long proofread(const ExportCall &c)
{
    uint8_t param[16] = {};
    param[8] = 2;
    return ImageMagnificationProofread(c.src, c.ni, param, nullptr, c.status);
}

// The strip-wise crop's read-back after its analysis of the same page,
// then the engine reset, so the next call starts a run of its own.
inline long deskewCropImage(const ExportCall &c)
{
    long request = 0, analysed = 0;
    DeskewCropCont(c.src, nullptr, c.ni, nullptr, &analysed, &request);
    const long r = GetDeskewCropContImage(c.src, c.des, c.ni, nullptr, c.status, 0);
    NIDATA reset{};
    DeskewCropCont(nullptr, nullptr, &reset, nullptr, &analysed, &request);
    return r;
}

// A raw page brought whole to the JPEG crop, with no capacity for a buffer
// of the caller's own; then the page is reset.
inline long jpegCrop(const ExportCall &c)
{
    unsigned long capacity = 0;
    long strip = 0, resetStatus = 0;
    const long r = JpegCropEx(c.src, c.des, c.ni, nullptr, &capacity, c.status, 0, &strip);
    if (c.ni != nullptr)
        JpegCropEx(nullptr, nullptr, c.ni, nullptr, nullptr, &resetStatus, 0, nullptr);
    return r;
}

inline long patchRead(const ExportCall &c) { return PatchCode(c.src, c.des, c.ni, nullptr, c.status); }

// A Patch 2 sheet of the record's size (the page itself is not read), at
// a resolution that makes the sheet large enough to draw.
inline long patchCreate(const ExportCall &c)
{
    int64_t type = -1026;
    if (c.ni != nullptr)
        c.ni->InImage.XRes = c.ni->InImage.YRes = 30;
    return PatchCode(nullptr, c.des, c.ni, &type, c.status);
}

// The whole page, any symbology; the list and its texts are released.
inline long barcode(const ExportCall &c)
{
    BarcodeRegion region{0, 0, -1, -1, LV_BARCODE_ANY, 0};
    BarcodeResult *list = nullptr;
    const long rc = BarcodeDetection(c.src, &list, c.ni, &region, c.status);
    for (int32_t k = 0; list != nullptr && k < list->count; ++k)
        FreeMemory(list->items[k].text);
    FreeMemory(list);
    return rc;
}

// The record is released after every read, found zone or not.
inline long machineReadable(const ExportCall &c)
{
    MRDRESULT result{};
    const long rc = MachineReadableDetection(c.src, &result, c.ni, nullptr, c.status);
    MachineReadableDetectionFreeMemory(&result);
    return rc;
}

inline long omrDetect(const ExportCall &c)
{
    OMRRESULT info{};
    info.mode = 0;
    const long rc = OMRAutoDetection(c.src, nullptr, c.ni, &info, nullptr, c.status);
    FreeMemory(info.boxes);
    FreeMemory(info.sketchBoxes);
    FreeMemory(info.marks);
    FreeMemory(info.labels);
    FreeMemory(info.points);
    return rc;
}

// A template of four corner marks on a page of the test page's size,
// written once per process into a folder of its own, removed at its exit.
struct OmrTemplateFile {
    TempDir folder{"lv_export_omr"};
    std::string path = folder.file("template.json");
    OmrTemplateFile()
    {
        std::string t = "[\n{\n\"full size\":[{\"width\":\"160\",\"height\":\"120\"}],\n\"mark\":[{\n"
                        "\"range\":{\"x0\":\"0\",\"y0\":\"0\",\"x1\":\"160\",\"y1\":\"120\"},\n";
        const int corners[4][2] = {{10, 10}, {140, 10}, {10, 100}, {140, 100}};
        for (int k = 0; k < 4; ++k) {
            const std::string x0 = std::to_string(corners[k][0]), y0 = std::to_string(corners[k][1]);
            const std::string x1 = std::to_string(corners[k][0] + 9), y1 = std::to_string(corners[k][1] + 9);
            const std::string cx = std::to_string(corners[k][0] + 4), cy = std::to_string(corners[k][1] + 4);
            t += "\"pos\":{\"x0\":\"" + x0 + "\",\"y0\":\"" + y0 + "\",\"x1\":\"" + x1 + "\",\"y1\":\"" + y1 +
                 "\",\"centre x\":\"" + cx + "\",\"centre y\":\"" + cy + "\"}" + (k < 3 ? ",\n" : "}\n");
        }
        t += "]\n},\n{\n\"sort\":[{\"x\":\"14\",\"y\":\"14\"},{\"x\":\"144\",\"y\":\"14\"},"
             "{\"x\":\"14\",\"y\":\"104\"},{\"x\":\"144\",\"y\":\"104\"}]\n}\n]\n";
        if (FILE *f = std::fopen(path.c_str(), "w")) {
            std::fputs(t.c_str(), f);
            std::fclose(f);
        }
    }
    OmrTemplateFile(const OmrTemplateFile &) = delete;
    OmrTemplateFile &operator=(const OmrTemplateFile &) = delete;
};

inline const std::string &omrTemplate()
{
    static const OmrTemplateFile file;
    return file.path;
}

inline long omrCorrect(const ExportCall &c) { return OMRCorrection(c.src, c.des, c.ni, omrTemplate().c_str(), c.status); }

// One side of a card (ScanType 1): the page as the front.
inline long taiwanCard(const ExportCall &c)
{
    if (c.ni != nullptr)
        c.ni->InImage.ScanType = 1;
    return TaiwanIDCard(c.src, nullptr, c.des, nullptr, c.ni, nullptr, c.status);
}

} // namespace detail

// clang-format off
inline const ImageExport kImageExports[] = {
    {"AdvColorDrop", PageKind::Colour, 8, [](const ExportCall &c) { return AdvColorDrop(c.src, c.des, c.ni, nullptr, c.status); }},
    {"AdvColorDrop2", PageKind::Colour, 8, [](const ExportCall &c) { return AdvColorDrop2(c.src, c.des, c.ni, detail::redList(), c.status); }},
    {"AdvColorDrop2_IR", PageKind::Colour, 8, [](const ExportCall &c) { return AdvColorDrop2_IR(c.src, c.ir, c.des, c.ni, detail::redList(), nullptr, c.status); }},
    {"AdvColorDrop3", PageKind::Colour, 8, detail::dropCustom},
    {"AdvColorKeep", PageKind::Colour, 8, [](const ExportCall &c) { return AdvColorKeep(c.src, c.des, c.ni, nullptr, c.status); }},
    {"AutoColorDetection", PageKind::Colour, 24, [](const ExportCall &c) { return AutoColorDetection(c.src, c.des, c.ni, nullptr, c.status); }},
    {"AutoContrast", PageKind::Gray, 8, [](const ExportCall &c) { return AutoContrast(c.src, c.des, c.ni, nullptr, c.status); }},
    {"AutoOrientation", PageKind::Gray, 8, [](const ExportCall &c) { return AutoOrientation(c.src, c.des, c.ni, nullptr, c.status); }},
    {"AutoOrientation_Bilevel", PageKind::Bilevel, 1, [](const ExportCall &c) { return AutoOrientation(c.src, c.des, c.ni, nullptr, c.status); }},
    {"AutoResolution", PageKind::Gray, 8, [](const ExportCall &c) { return AutoResolution(c.src, c.des, c.ni, nullptr, c.status); }},
    {"BackgroundProcess", PageKind::Colour, 24, [](const ExportCall &c) { return BackgroundProcess(c.src, c.des, c.ni, nullptr, c.status); }},
    {"BlankPageDetection", PageKind::Gray, 0, [](const ExportCall &c) { return BlankPageDetection(c.src, nullptr, c.ni, nullptr, c.status); }},
    {"BlankPageDetectionIR", PageKind::Gray, 0, [](const ExportCall &c) { return BlankPageDetectionIR(c.src, c.ir, nullptr, c.ni, nullptr, nullptr, c.status); }},
    {"ContFormPaper", PageKind::Gray, 8, [](const ExportCall &c) { return detail::formPaper(c, false); }},
    {"ContFormPaperJpeg", PageKind::Gray, 0, [](const ExportCall &c) { return detail::formPaper(c, true); }},
    {"BookScanCorrection", PageKind::Gray, 8, [](const ExportCall &c) { return BookScanCorrection(c.src, c.des, c.ni, nullptr, c.status); }},
    {"ColorRegistration", PageKind::Colour, 24, [](const ExportCall &c) { return ColorRegistration(c.src, c.des, c.ni, nullptr, c.status); }},
    {"BarcodeDetection", PageKind::Gray, 0, detail::barcode},
    {"DeskewCrop", PageKind::Gray, 8, [](const ExportCall &c) { return DeskewCrop(c.src, c.des, c.ni, nullptr, c.status); }},
    {"DeskewCropCont", PageKind::Gray, 0, [](const ExportCall &c) { long request = 0; return DeskewCropCont(c.src, c.des, c.ni, nullptr, c.status, &request); }},
    {"GetDeskewCropContImage", PageKind::Gray, 8, detail::deskewCropImage},
    {"DeskewCropOnlyDetectAngle", PageKind::Gray, 0, detail::detectAngle},
    {"DeskewCropOnlyDetectAngle_MB", PageKind::Gray, 0, detail::detectAngleBands},
    {"DeskewCrop_FB_NoUpperCover", PageKind::Gray, 8, detail::noUpperCover},
    {"DetectChinaIDCard", PageKind::Colour, 0, [](const ExportCall &c) { return DetectChinaIDCard(c.src, nullptr, c.ni, nullptr, c.status); }, true},
    {"DoDespeckle", PageKind::Bilevel, 1, [](const ExportCall &c) { return DoDespeckle(c.src, c.des, c.ni, nullptr, c.status); }},
    {"DoFilter", PageKind::Colour, 24, [](const ExportCall &c) { return DoFilter(c.src, c.des, c.ni, nullptr, c.status); }},
    {"DocumentType", PageKind::Colour, 0, [](const ExportCall &c) { return DocumentType(c.src, nullptr, c.ni, nullptr, c.status); }},
    {"EdgeCleanup", PageKind::Gray, 8, [](const ExportCall &c) { return EdgeCleanup(c.src, c.des, c.ni, nullptr, c.status); }},
    {"FormLinesRemoval", PageKind::Bilevel, 1, [](const ExportCall &c) { return FormLinesRemoval(c.src, c.des, c.ni, nullptr, c.status); }},
    {"GrayQuality", PageKind::Colour, 8, [](const ExportCall &c) { return GrayQuality(c.src, c.des, c.ni, nullptr, c.status); }},
    {"ImageMagnification", PageKind::Gray, 8, detail::magnify},
    {"ImageMagnificationProofread", PageKind::Gray, 0, detail::proofread},
    {"JpegCropEx", PageKind::Gray, 0, detail::jpegCrop},
    {"JpegEncoder", PageKind::Gray, 0, [](const ExportCall &c) { unsigned long size = 0; return JpegEncoder(c.src, c.des, c.ni, &size, c.status); }},
    {"MachineReadableDetection", PageKind::Gray, 0, detail::machineReadable},
    {"Merge2Side", PageKind::Gray, 8, detail::mergeTwoSides},
    {"MultiStream", PageKind::Colour, 0, [](const ExportCall &c) { return MultiStream(c.src, nullptr, c.ni, nullptr, c.status); }},
    {"PunchHoleDetection", PageKind::Gray, 0, detail::punchHoleDetection},
    {"PunchHoleRemoval", PageKind::Gray, 8, [](const ExportCall &c) { return PunchHoleRemoval(c.src, c.des, c.ni, nullptr, c.status); }},
    {"PunchHoleRepair", PageKind::Gray, 8, detail::punchHoleRepair},
    {"OMRAutoDetection", PageKind::Gray, 0, detail::omrDetect},
    {"OMRCorrection", PageKind::Gray, 8, detail::omrCorrect},
    {"PatchCode", PageKind::Gray, 0, detail::patchRead},
    {"PatchCodeCreate", PageKind::Gray, 8, detail::patchCreate},
    {"SwitchBackground", PageKind::Gray, 8, [](const ExportCall &c) { return SwitchBackground(c.src, c.des, c.ni, nullptr, c.status); }},
    {"TaiwanIDCard", PageKind::Gray, 8, detail::taiwanCard},
    {"lThreshold", PageKind::Gray, 1, [](const ExportCall &c) { return lThreshold(c.src, c.des, c.ni, nullptr, c.status); }},
};
// clang-format on

} // namespace lvtest

#endif /* LUMIVEX_TESTS_EXPORT_TABLE_H */
