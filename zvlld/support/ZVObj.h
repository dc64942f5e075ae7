// ZVObj.h - status base of the driver's device-level objects, and the code
// tables of the driver.
//
// Device-level objects (model classes, the command-block layer and its back
// ends, the imprinter, the link clients) return true or false and leave the
// reason in the last status they inherit from ZVObj.
//
//   kStatusTable, StatusText    the public status table's rows and texts
//   ZVObj                       last-status base
//   ZVObj::ErrorTable           code-to-text reference table (32 rows)
//   ZVObj::ErrorText            lookup in ErrorTable
//   MultipleErrorTable          members of the compound codes
//   ExpandStatusCodes           compound codes expanded into a status list
//   ChooseFailureResult         result order of a failed exported call
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "zvlld/zvstatus.h"

namespace zvlld {

// Status codes are the public table of zvlld/zvstatus.h, returned negated
// (-UVAR_PARAMETER_CHECK_ERROR is -2005).

// One row of the public table, for look-ups by value.
struct StatusRow {
    int32_t value;
    const char *name;
    const char *text;
};

#define ZVLLD_STATUS_ROW(name, value, text) StatusRow{name, #name, text},
inline constexpr StatusRow kStatusTable[] = {UVAR_STATUS_TABLE(ZVLLD_STATUS_ROW)};
#undef ZVLLD_STATUS_ROW

// The text of a member of the public table; "" for any other value.
constexpr const char *StatusText(int32_t value)
{
    for (const StatusRow &row : kStatusTable)
        if (row.value == value)
            return row.text;
    return "";
}

// Codes below this value are compound codes with a MultipleErrorTable row.
constexpr int64_t kCompoundCodeLimit = -59999;

struct ErrorTableRow {
    int32_t code;
    char text[32];
};

struct MultipleErrorRow {
    int64_t code;       // compound code; 0 ends the table
    int32_t count;      // member codes used
    int64_t members[6]; // in order, unused slots 0
};

class ZVObj {
public:
    static constexpr std::size_t kErrorTableRows = 32;
    static constexpr int32_t kErrorTableEnd = 0xFFFF;
    static const std::array<ErrorTableRow, kErrorTableRows> ErrorTable;

    // Text of a code: walks ErrorTable to the code or the terminator; an
    // unknown code and the terminator both give "".
    static const char *ErrorText(int32_t code);

    int32_t GetLastStatus() const { return m_lastStatus; }
    void SetLastStatus(int32_t code) { m_lastStatus = code; }
    void ClearLastStatus() { m_lastStatus = 0; }

protected:
    ZVObj() = default;
    ~ZVObj() = default;

private:
    int32_t m_lastStatus = 0; // 0: no error
};

extern const std::array<MultipleErrorRow, 3> MultipleErrorTable;

// Writes the codes into a status list of `out.size()` slots (at most six are
// used): a code below -59999 is replaced by the members of its
// MultipleErrorTable row, a compound code without a row contributes nothing,
// other codes are copied. Slots not written are set to 0. Returns the number
// of codes written.
std::size_t ExpandStatusCodes(std::span<const int64_t> codes, std::span<int64_t> out);

// Result of an exported call that failed: the code the call chose itself,
// else the device's last status, else its last message. A failure with none
// of these recorded is never reported as success: it gives the unknown-error
// code.
int64_t ChooseFailureResult(int64_t chosen, int32_t lastStatus, int32_t lastMessage);

} // namespace zvlld
