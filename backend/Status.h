// Status.h - driver and image-library codes as SANE statuses.
//
//   get_error_string     the int enumerator's name, for the log
//   LLDToSaneErrorCode   a driver status as a int
//   GetSaneStatus        the mapping chosen by the kind of source, logged
#pragma once

#include <sane/sane.h>

#include <cstdint>

namespace mrz {

enum ErrType {
    ERR_TYPE_API = 0,
    ERR_TYPE_LUMIVEX = 1,
    ERR_TYPE_NEWAPI = 2
};

const char *get_error_string(int status);

/*
 * LLDToSaneErrorCode()
 *   Input:  code    a driver status
 *           newApi  true for the ZV interface (negative codes), false for
 *                   the older interface (positive codes)
 *   Return: the SANE status of the table; a code without a SANE counterpart
 *           passes through as its low 32 bits (the multifeed -3101 reaches
 *           the frontend that way), except that a pass-through value that
 *           would read as another SANE status (1..11) becomes
 *           SANE_STATUS_IO_ERROR.
 */
int LLDToSaneErrorCode(int64_t code, bool newApi);

/*
 * GetSaneStatus()
 *   Input:  type       ERR_TYPE_NEWAPI, ERR_TYPE_LUMIVEX or ERR_TYPE_API
 *           inOutCode  the code (null reads as 0); for ERR_TYPE_API it
 *                      receives the older driver's last status
 *   Return: the mapped status (SANE_STATUS_IO_ERROR for an unknown type)
 */
int GetSaneStatus(int type, int64_t *inOutCode);

} // namespace mrz
