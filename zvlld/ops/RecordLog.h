// RecordLog.h - field-by-field log lines of the client records the scan
// control calls receive.
//
//   LogField                 one field: name, offset, width, hexadecimal
//   LogRecordFields          "<prefix><name padded> = value" per field
//   kScanParameterFields, kHWImageProcFields
#pragma once

#include <cstdint>
#include <span>

namespace zvlld::ops {

struct LogField {
    const char *name;
    uint16_t offset;
    uint8_t width; // 1, 2 or 4; signed when `isSigned`
    bool hex;
    bool isSigned;
    bool ctrlModeNotes = false; // followed by the three CtrlMode bit lines
};

// Writes one line per field at level 1: prefix, the name padded to
// `nameWidth`, " = ", the value (decimal, or 0x%08X when hex).
void LogRecordFields(const char *prefix, int nameWidth, std::span<const LogField> fields, const uint8_t *record);

extern const std::span<const LogField> kScanParameterFields;
extern const std::span<const LogField> kHWImageProcFields;

} // namespace zvlld::ops
