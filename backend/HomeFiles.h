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
//   OpenHomeFile   one file in it, for reading, appending or rewriting
#pragma once

#include "Discovery.h"

#include <string>

namespace mrz {

/*
 * HomeFolder()
 *   Return: HOME when it is an absolute path; the password entry's folder
 *           (absolute) when HOME is unset; "" when HOME is empty or
 *           relative, or neither gives a folder (logged at level 1 once).
 */
std::string HomeFolder();

enum class HomeFileMode {
    Read,   // an existing file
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
