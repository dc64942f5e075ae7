// HomeFiles.h - the user's home folder and the files the backend keeps in
// it (the multifeed logs, the last-used settings, the device file's
// folder, the image library's debug folder).
//
// The folder is HOME, or the password entry's folder where HOME is unset;
// an empty or relative HOME is refused rather than read as "/" or the
// current folder. Files are opened inside the folder without following a
// link in their place (another user's planted link cannot redirect the
// write), and are created 0600.
//
//   HomeFolder     the folder, or "" when there is none to use
//   ReadHomeFile   one file in it, read whole through the one reader
//   OpenHomeFile   one file in it, for appending or rewriting
#pragma once

#include "Discovery.h"

#include "regularfile/RegularFile.h"

#include <cstdint>
#include <string>

namespace mrz {

/*
 * HomeFolder()
 *   Return: HOME when it is an absolute path; the password entry's folder
 *           (absolute) when HOME is unset; "" when HOME is empty or
 *           relative, or neither gives a folder (logged at level 1 once).
 */
std::string HomeFolder();

/*
 * ReadHomeFile()
 *   Input:  name   a file name without '/' (a file of the home folder itself)
 *           limit  the most bytes a file of its kind holds
 *   Return: the reader's record: contents when ok(); Missing (error ENOENT)
 *           when there is no home folder or the name holds a '/'
 *   Notes:  (1) A link, anything but a regular file, and a file above the
 *               limit are refused, never read in part, and named at level 1:
 *               "<folder>/<name> refused: <why>".
 */
FileRead ReadHomeFile(const char *name, uint64_t limit);

enum class HomeFileMode {
    Append, // created 0600 when missing
    Rewrite // created 0600 when missing, emptied when present
};

/*
 * OpenHomeFile()
 *   Input:  name  a file name without '/' (a file of the home folder itself)
 *           mode  how to open it
 *   Return: the open file, or null when there is no home folder, the name
 *           holds a '/', the file is a link or not a regular file, or the
 *           open fails (errno kept).
 */
FilePtr OpenHomeFile(const char *name, HomeFileMode mode);

} // namespace mrz
