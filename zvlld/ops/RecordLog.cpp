// RecordLog.cpp - field tables of the scan parameter and hardware
// processing records for the log.

#include "ops/RecordLog.h"

#include "device/DeviceRecord.h"
#include "support/Dbg.h"

#include "zvlld/zvrecords.h"

#include <cstddef>

namespace zvlld::ops {
namespace {

// clang-format off
#define SP(field, hex, sgn) \
    LogField{#field, offsetof(SCANPARAMETER_VER200, field), sizeof(SCANPARAMETER_VER200::field), hex, sgn}
// Prints a client record to the log by walking a table that gives each field's name, byte offset,
// width and number format. The two tables take these from the record types through offsetof and
// sizeof, so an entry follows its field when the layout changes. They stay local to this file and
// leave it as spans; a caller passes one of them to LogRecordFields with the raw bytes of a record
// of the same type, and must pair the two correctly.
constexpr LogField kScan[] = {
    SP(Size, false, false), SP(BaseRes, false, false), SP(Left, false, false), SP(Top, false, false),
    SP(Width, false, false), SP(Length, false, false), SP(XRes, false, false), SP(YRes, false, false),
    SP(PixelNum, false, false), SP(LineNum, false, false), SP(BytesPerLine, false, false),
    SP(ScanMode, true, false), SP(ScanMethod, false, false), SP(Compression, false, false),
    SP(BitsPerPixel, false, false), SP(SpeedMode, false, false), SP(Contrast, false, true),
    SP(Brightness, false, true), SP(DitherIndex, false, false), SP(Highlight, false, false),
    SP(Shadow, false, false), SP(ColorFilter, false, false), SP(Invert, false, false),
    LogField{"CtrlMode", offsetof(SCANPARAMETER_VER200, CtrlMode), 2, false, false, true}, SP(CacheMode, false, false), SP(CacheSize, false, false),
    SP(JobPages, false, false), SP(DetectFeedLength, false, false), SP(byBackgroundLines, false, false),
    SP(Threshold, false, false), SP(TuneScanLengthBottom, false, false), SP(TuneScanLengthTop, false, false),
    SP(TuneScanLengthLeft, false, false), SP(TuneScanLengthRight, false, false),
    SP(ShowSelectionsLCD, false, false), SP(UltrasonicSensitivity, false, false),
    SP(ThinPaperMode, false, false), SP(ExtParam0, true, false), SP(ExtParam1, true, false),
    SP(ExtParam2, true, false), SP(ExtParam3, true, false), SP(ExtParam4, true, false),
};
#undef SP

// Entries of this table print as unsigned decimal, so the macro takes only the field and fixes
// both format flags to false.
#define HW(field)                                                                                         \
    LogField{#field, offsetof(HWIMAGEPROCPARAMETER_VER200, field), sizeof(HWIMAGEPROCPARAMETER_VER200::field), \
             false, false}
// clang-format on
constexpr LogField kHw[] = {
    HW(AutoColor),
    HW(BlurLevel),
    HW(SharpenLevel),
    HW(RemoveBG),
    HW(BlankDetect),
    HW(Hori_MagSwitch),
    HW(Ver_MagSwitch),
    HW(WatermarkSwitch),
    HW(ImageMode),
    HW(AutoOrientation),
    HW(CropDeskew),
    HW(CropDeskewMarginBottom),
    HW(CropDeskewMarginRight),
    HW(CropDeskewMarginTop),
    HW(CropDeskewMarginLeft),
    HW(Rotate),
    HW(ImageWidthResize),
    HW(ImageHeightResize),
    HW(CropBgPaddingR),
    HW(CropBgPaddingG),
    HW(CropBgPaddingB),
    HW(EraseVerticalLine),
    HW(Descreen),
    HW(ColorMatrix),
    HW(CropCarrierSheetMode),
};
#undef HW

constexpr uint32_t kLog = 1;

} // namespace

// The spans view constexpr arrays with static storage, so they stay valid for the whole run.
const std::span<const LogField> kScanParameterFields{kScan};
const std::span<const LogField> kHWImageProcFields{kHw};

// Reads through byte offsets only, so the record must be at least as long as the last listed
// field's end. Fields absent from the table, such as Version, are not printed.
void LogRecordFields(const char *prefix, int nameWidth, std::span<const LogField> fields, const uint8_t *record)
{
    for (const LogField &f : fields) {
        const uint8_t *p = record + f.offset;
        int64_t v = 0;
        // For a one-byte field isSigned decides the widening: 0xF6 prints as -10 when signed and
        // as 246 when not. A width other than 1 or 2 reads four bytes.
        switch (f.width) {
        case 1: v = f.isSigned ? int64_t{static_cast<int8_t>(*p)} : int64_t{*p}; break;
        case 2: v = loadHost16(p); break;
        default: v = loadHost32(p); break;
        }
        if (f.hex)
            DbgPrintf(kLog, "%s%-*s = 0x%08X", prefix, nameWidth, f.name, static_cast<unsigned>(v));
        else
            DbgPrintf(kLog, "%s%-*s = %i", prefix, nameWidth, f.name, static_cast<int>(v));
        // Only the CtrlMode entry sets this flag, which is why it is spelled out in the table
        // instead of using SP.
        if (f.ctrlModeNotes) {
            DbgPrintf(kLog, "\t\t\t// Bit 2 : 0-off , 1-continuous");
            DbgPrintf(kLog, "\t\t\t// Bit 1 : 0-to EOP , 1-fix");
            DbgPrintf(kLog, "\t\t\t// Bit 0 : 0-batch , 1-page");
        }
    }
}

} // namespace zvlld::ops
