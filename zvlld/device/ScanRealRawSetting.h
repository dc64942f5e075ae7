// ScanRealRawSetting.h - the debug-file switch that keeps colour and gray
// scans raw on models that would otherwise receive them as JPEG.
//
// The driver's debug file (Debug.conf in the log folder) may hold a line
// "LLDScanRealRaw <n>"; a non-zero n asks for raw transfers, for example to
// look at the scanner's own image data.
#pragma once

#include <string>

namespace zvlld {

/*
 * ReadScanRealRawSetting()
 *   Input:  path   a debug file: lines of blank-separated key and value
 *   Return: true when the file opened and its last "LLDScanRealRaw" line has
 *           a non-zero decimal value; false otherwise (no file, no such line)
 *   Notes:
 *     (1) Lines are read up to 1024 bytes; the key must match exactly.
 */
bool ReadScanRealRawSetting(const std::string &path);

// The setting of the driver's debug file; read only when the log folder is
// this user's private directory, like the rest of that file.
bool ScanRealRawRequested();

} // namespace zvlld
