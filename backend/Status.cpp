// Status.cpp - status tables of the two driver interfaces.
#include "Status.h"

#include "Binding.h"
#include "Debug.h"

#include <array>
#include <utility>

namespace mrz {

namespace {

// Indexed by the SANE status itself, so the order must be that of SANE_Status: GOOD is 0, IO_ERROR
// 9, ACCESS_DENIED 11.
constexpr std::array<const char *, 12> kStatusNames = {
    "SANE_STATUS_GOOD",       "SANE_STATUS_UNSUPPORTED", "SANE_STATUS_CANCELLED", "SANE_STATUS_DEVICE_BUSY",
    "SANE_STATUS_INVAL",      "SANE_STATUS_EOF",         "SANE_STATUS_JAMMED",    "SANE_STATUS_NO_DOCS",
    "SANE_STATUS_COVER_OPEN", "SANE_STATUS_IO_ERROR",    "SANE_STATUS_NO_MEM",    "SANE_STATUS_ACCESS_DENIED",
};

// One row of a driver table: the code as that interface returns it, sign included, and the SANE
// status it becomes. Several codes may share a status.
struct CodeMap {
    int64_t code;
    int status;
};

// The ZV interface returns the table's codes negated.
constexpr CodeMap kZvCodes[] = {
    {UVAR_SUCCESS, SANE_STATUS_GOOD},
    {-UVAR_DRIVER_BUSY, SANE_STATUS_DEVICE_BUSY},
    {-UVAR_SCANNER_BUSY, SANE_STATUS_DEVICE_BUSY},
    {-UVAR_SCANNER_WARM_UP, SANE_STATUS_DEVICE_BUSY},
    {-UVAR_ALLOCATE_MEMORY_FAILED, SANE_STATUS_NO_MEM},
    {-UVAR_READ_ABORT, SANE_STATUS_CANCELLED},
    {-UVAR_PAPER_JAM, SANE_STATUS_JAMMED},
    {-UVAR_PAPER_IN_MULTI_TRAY, SANE_STATUS_JAMMED},
    {-UVAR_ADF_COVER_OPEN, SANE_STATUS_COVER_OPEN},
    {-UVAR_FRONT_DOOR_OPEN, SANE_STATUS_COVER_OPEN},
    {-UVAR_NO_PAPER_IN_ADF, SANE_STATUS_NO_DOCS},
    {-UVAR_NOT_FOUND_SCANNER, SANE_STATUS_INVAL},
};

// The older interface reports the table's values as they are.
constexpr CodeMap kOlderCodes[] = {
    {UVAR_SUCCESS, SANE_STATUS_GOOD},
    {UVAR_SCANNER_NOT_CONNECTED, SANE_STATUS_INVAL},
    {UVAR_NOT_FOUND_SCANNER, SANE_STATUS_INVAL},
    {UVAR_DRIVER_BUSY, SANE_STATUS_DEVICE_BUSY},
    {UVAR_SCANNER_BUSY, SANE_STATUS_DEVICE_BUSY},
    {UVAR_PORT_BUSY, SANE_STATUS_DEVICE_BUSY},
    {UVAR_SCANNER_WARM_UP, SANE_STATUS_DEVICE_BUSY},
    {UVAR_INFO_WARM_UP, SANE_STATUS_DEVICE_BUSY},
    {UVAR_ALLOCATE_MEMORY_FAILED, SANE_STATUS_NO_MEM},
    {UVAR_READ_ABORT, SANE_STATUS_CANCELLED},
    {UVAR_PAPER_JAM, SANE_STATUS_JAMMED},
    {UVAR_PAPER_IN_MULTI_TRAY, SANE_STATUS_JAMMED},
    {UVAR_ENDORSER_PAPER_JAM, SANE_STATUS_JAMMED},
    {UVAR_PAPER_JAM2, SANE_STATUS_JAMMED},
    {UVAR_PAPER_JAM3, SANE_STATUS_JAMMED},
    {UVAR_PAPER_JAM4, SANE_STATUS_JAMMED},
    {UVAR_CUSTOM_PAPER_JAM_MIN, SANE_STATUS_JAMMED},
    {UVAR_CUSTOM_PAPER_JAM_MAX, SANE_STATUS_JAMMED},
    {UVAR_ADF_COVER_OPEN, SANE_STATUS_COVER_OPEN},
    {UVAR_ENDORSER_ADF_COVER_OPEN, SANE_STATUS_COVER_OPEN},
    {UVAR_NO_PAPER_IN_ADF, SANE_STATUS_NO_DOCS},
};

// The value is the one in the driver's table, so codes of the ZV interface are negated before they
// are looked up here.
struct CodeText {
    int64_t value;
    const char *text;
};

// Turns each row of UVAR_STATUS_TABLE into one array element and drops the name, so kDriverTexts
// follows that table without a second list to maintain.
#define MRZ_STATUS_TEXT_ROW(name, value, text) CodeText{value, text},
constexpr CodeText kDriverTexts[] = {UVAR_STATUS_TABLE(MRZ_STATUS_TEXT_ROW)};
#undef MRZ_STATUS_TEXT_ROW

// A frontend can only name the SANE statuses: every driver code the table
// does not know is an I/O error. Each code is logged with the driver's own
// text, so that the log says what the scanner reported.
template <size_t N>
int lookUp(const CodeMap (&table)[N], int64_t code, bool newApi)
{
    int status = SANE_STATUS_IO_ERROR;
    bool known = false;
    for (const CodeMap &m : table) {
        if (m.code == code) {
            status = m.status;
            known = true;
            break;
        }
    }
    // Success is not logged. DriverStatusText wants the table's value, so a ZV code is negated
    // back: -2019 is looked up as 2019.
    if (code != 0) {
        DBG(1, "driver status %lld \"%s\"%s: %s\n", static_cast<long long>(code),
            DriverStatusText(newApi ? -code : code), known ? "" : " has no SANE counterpart", get_error_string(status));
    }
    return status;
}

// The one image-library failure that GetSaneStatus tells apart from the rest.
constexpr int64_t kLumivexLowMemory = -4001;

} // namespace

const char *get_error_string(int status)
{
    // Values from 0 to 11 have a name; -1 and 12 both give SANE_STATUS_UNKNOWN.
    if (status >= 0 && static_cast<size_t>(status) < kStatusNames.size())
        return kStatusNames[static_cast<size_t>(status)];
    return "SANE_STATUS_UNKNOWN";
}

const char *DriverStatusText(int64_t value)
{
    for (const CodeText &row : kDriverTexts)
        if (row.value == value)
            return row.text;
    return "unknown status";
}

int LLDToSaneErrorCode(int64_t code, bool newApi)
{
    // The flag picks the table and also tells lookUp which sign the code has. A failure code of
    // the wrong sign matches no row and comes out as SANE_STATUS_IO_ERROR.
    return newApi ? lookUp(kZvCodes, code, true) : lookUp(kOlderCodes, code, false);
}

int GetSaneStatus(int type, int64_t *inOutCode)
{
    DBG(2, "=>GetSaneStatus()\n");
    int64_t code = inOutCode ? *inOutCode : 0;
    // Also the answer for an unknown type, whose case sets nothing.
    int status = SANE_STATUS_IO_ERROR;
    switch (type) {
    case ERR_TYPE_LUMIVEX:
        // 0 gives GOOD, -4001 gives NO_MEM, and another code, such as -1, gives IO_ERROR.
        status = code == 0 ? SANE_STATUS_GOOD : code == kLumivexLowMemory ? SANE_STATUS_NO_MEM : SANE_STATUS_IO_ERROR;
        if (status == SANE_STATUS_IO_ERROR)
            DBG(1, "image library status %lld: %s\n", static_cast<long long>(code), get_error_string(status));
        break;
    case ERR_TYPE_NEWAPI: status = LLDToSaneErrorCode(code, true); break;
    case ERR_TYPE_API:
        // The older driver keeps its last status; without a way to ask for
        // it the failure is an I/O error.
        code = OlderLastStatus();
        // Replaces what the caller passed in, which this type does not use, so that the caller can
        // see the driver's own code.
        if (inOutCode)
            *inOutCode = code;
        // A last status of 0 means that the driver gives no reason for the failure; mapping it
        // through the table would report SANE_STATUS_GOOD and hide it.
        status = code == 0 ? SANE_STATUS_IO_ERROR : LLDToSaneErrorCode(code, false);
        break;
    default: break;
    }
    DBG(2, "<=GetSaneStatus(), status = %s\n", get_error_string(status));
    return status;
}

int SaneStatusForFrontend(int status, bool askingAllowed)
{
    // Relies on the SANE statuses being the unbroken range 0 to 11.
    if (status >= SANE_STATUS_GOOD && status <= SANE_STATUS_ACCESS_DENIED)
        return status;
    // Only a caller that may ask gets the question through; elsewhere the same value becomes the
    // I/O error below.
    if (askingAllowed && status == kMultifeedQuestion)
        return status;
    DBG(1, "status %d is no SANE status: %s\n", status, get_error_string(SANE_STATUS_IO_ERROR));
    return SANE_STATUS_IO_ERROR;
}

} // namespace mrz
