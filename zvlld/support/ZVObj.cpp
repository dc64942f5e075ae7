// ZVObj.cpp - code tables of the driver and the rules that use them.
#include "support/ZVObj.h"

#include <algorithm>
#include <cstring>

namespace zvlld {

namespace {

// A row of the reference table: the code as a call returns it and the
// code's text from the public table.
constexpr ErrorTableRow errorRow(UVAR_STATUS status)
{
    // The empty braces fill the text with zeros, so the loop below, which copies at most 31
    // characters, leaves it NUL-terminated.
    ErrorTableRow row{-static_cast<int32_t>(status), {}};
    const char *text = StatusText(status);
    for (std::size_t i = 0; text[i] != '\0' && i + 1 < sizeof row.text; ++i)
        row.text[i] = text[i];
    return row;
}

} // namespace

// The codes that have a reference wording; the order is the system's own
// and is kept as it is.
const std::array<ErrorTableRow, ZVObj::kErrorTableRows> ZVObj::ErrorTable = {{
    errorRow(UVAR_SUCCESS),
    errorRow(UVAR_DRIVER_BUSY),
    errorRow(UVAR_SCANNER_BUSY),
    errorRow(UVAR_HANDSHAKE_TIMEOUT),
    errorRow(UVAR_PARAMETER_CHECK_ERROR),
    errorRow(UVAR_ALLOCATE_MEMORY_FAILED),
    errorRow(UVAR_LOCK_ERROR),
    errorRow(UVAR_SCANNER_WARM_UP),
    errorRow(UVAR_READ_ABORT),
    errorRow(UVAR_PAPER_JAM),
    errorRow(UVAR_STAPLE_DETECTED),
    errorRow(UVAR_ADF_COVER_OPEN),
    errorRow(UVAR_SKEW_ERROR),
    errorRow(UVAR_MULTI_FEED),
    errorRow(UVAR_NOT_FOUNT_WINASPI),
    errorRow(UVAR_NOT_FOUND_SCANNER),
    errorRow(UVAR_HOME_SENSOR_ERROR),
    errorRow(UVAR_END_OF_PAGE),
    errorRow(UVAR_SYSTEM_ERROR),
    errorRow(UVAR_WRITE_NVM_ERROR),
    errorRow(UVAR_UNKNOW_ERROR),
    errorRow(UVAR_FB_DRAM_ERR),
    errorRow(UVAR_ADF_DRAM_ERR),
    errorRow(UVAR_FB_LAMP_ERR),
    errorRow(UVAR_ADF_LAMP_ERR),
    errorRow(UVAR_READ_DATA_TIME_OUT),
    errorRow(UVAR_SEND_DATA_TIME_OUT),
    errorRow(UVAR_FB_COVER_OPEN),
    errorRow(UVAR_NO_PAPER_IN_ADF),
    errorRow(UVAR_EOP_MULTI_FEED),
    errorRow(UVAR_EOP_BLANK_PAGE),
    {ZVObj::kErrorTableEnd, ""},
}};

// The row with code 0 ends the search in ExpandStatusCodes and must stay last. A compound code has
// to lie below kCompoundCodeLimit, or its row is never looked up.
const std::array<MultipleErrorRow, 3> MultipleErrorTable = {{
    {-UVAR_EOP_MULTI_FEED, 2, {-UVAR_END_OF_PAGE, -UVAR_MULTI_FEED, 0, 0, 0, 0}},
    {-UVAR_EOP_BLANK_PAGE, 2, {-UVAR_END_OF_PAGE, -UVAR_BLANK_PAGE, 0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0, 0, 0}},
}};

const char *ZVObj::ErrorText(int32_t code)
{
    // The terminator matches whatever code is asked for, so rows placed after it would never be
    // reached.
    for (const ErrorTableRow &row : ErrorTable) {
        if (row.code == code || row.code == kErrorTableEnd)
            return row.text;
    }
    return "";
}

std::size_t ExpandStatusCodes(std::span<const int64_t> codes, std::span<int64_t> out)
{
    // The limit of six holds even when the caller's list is longer; the fill below still clears
    // all of its slots.
    const std::size_t capacity = std::min<std::size_t>(out.size(), 6);
    std::fill(out.begin(), out.end(), 0);
    std::size_t n = 0;
    // Codes that no longer fit are dropped silently, which can split a compound code: with one
    // slot left, UVAR_EOP_MULTI_FEED leaves only its end-of-page member.
    auto put = [&](int64_t code) {
        if (n < capacity)
            out[n++] = code;
    };
    for (int64_t code : codes) {
        // The limit itself is an ordinary code: -59999 is copied, -60000 is looked up.
        if (code >= kCompoundCodeLimit) {
            put(code);
            continue;
        }
        for (const MultipleErrorRow &row : MultipleErrorTable) {
            if (row.code == 0)
                break;
            // Members go out in table order, so end-of-page comes before the multi-feed or
            // blank-page code.
            if (row.code == code) {
                for (int32_t i = 0; i < row.count; ++i)
                    put(row.members[i]);
                break;
            }
        }
    }
    return n;
}

// Zero means "nothing recorded" in each argument, and the first nonzero one is returned unchanged.
// For example, (0, -2005, 7) gives -2005, and (0, 0, 0) falls through to the unknown-error code.
int64_t ChooseFailureResult(int64_t chosen, int32_t lastStatus, int32_t lastMessage)
{
    if (chosen != 0)
        return chosen;
    if (lastStatus != 0)
        return lastStatus;
    if (lastMessage != 0)
        return lastMessage;
    return -UVAR_UNKNOW_ERROR;
}

} // namespace zvlld
