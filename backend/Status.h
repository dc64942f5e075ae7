// Status.h - driver and image-library codes as SANE statuses.
//
//   get_error_string     the int enumerator's name, for the log
//   DriverStatusText     a driver status's text from the driver's table
//   LLDToSaneErrorCode   a driver status as a SANE status
//   GetSaneStatus        the mapping chosen by the kind of source, logged
//   SaneStatusForFrontend  the last check before a status leaves the backend
#pragma once

#include "zvlld/zvstatus.h"

#include <sane/sane.h>

#include <cstdint>

namespace mrz {

enum ErrType {
    ERR_TYPE_API = 0,
    ERR_TYPE_LUMIVEX = 1,
    ERR_TYPE_NEWAPI = 2
};

// The one value outside the SANE statuses that reaches a frontend: sane_start
// answers it in multifeed ask mode, and the frontend replies through the
// ask-mode option before it calls sane_start again.
constexpr int kMultifeedQuestion = -UVAR_MULTI_FEED;

const char *get_error_string(int status);

/*
 * DriverStatusText()
 *   Input:  value  a member of the driver's status table as the table holds
 *                  it (2019 for the -2019 a ZV call returns)
 *   Return: the code's text from the table; "unknown status" otherwise
 */
const char *DriverStatusText(int64_t value);

/*
 * LLDToSaneErrorCode()
 *   Input:  code    a driver status
 *           newApi  true for the ZV interface (negative codes), false for
 *                   the older interface (positive codes)
 *   Return: the SANE status of the table; a code without a SANE counterpart
 *           (the multifeed among them) is SANE_STATUS_IO_ERROR, so a
 *           frontend never sees a number it cannot name.
 */
int LLDToSaneErrorCode(int64_t code, bool newApi);

/*
 * GetSaneStatus()
 *   Input:  type       ERR_TYPE_NEWAPI, ERR_TYPE_LUMIVEX or ERR_TYPE_API
 *           inOutCode  the code (null reads as 0); for ERR_TYPE_API it
 *                      receives the older driver's last status
 *   Return: the mapped status (SANE_STATUS_IO_ERROR for an unknown type);
 *           an image-library failure is SANE_STATUS_NO_MEM when memory ran
 *           out and SANE_STATUS_IO_ERROR otherwise
 */
int GetSaneStatus(int type, int64_t *inOutCode);

/*
 * SaneStatusForFrontend()
 *   Input:  status         a status an entry point is about to return
 *           askingAllowed  true for sane_start, which may ask the multifeed
 *                          question
 *   Return: the status when it is a SANE status (or the question, where
 *           allowed); SANE_STATUS_IO_ERROR otherwise
 */
int SaneStatusForFrontend(int status, bool askingAllowed);

} // namespace mrz
