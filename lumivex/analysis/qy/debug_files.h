/* debug_files.h - where the QY debug writers may write, and how they open. */
#ifndef LUMIVEX_ANALYSIS_QY_DEBUG_FILES_H
#define LUMIVEX_ANALYSIS_QY_DEBUG_FILES_H

#include <cstdio>
#include <string>

#include "debug_output.h"

namespace qy {

/* Debug files are written only with the debug word set and a folder. */
bool debugFilesAllowed();
/* Opens for appending: created 0600, never through a symbolic link. */
FILE *openForAppend(const std::string &path);
/* Converts between character sets with iconv; false when the converter
 * cannot be opened (opened set false) or the text does not convert. */
bool convertText(const char *to, const char *from, const std::string &in, std::string &out, bool &opened);
/* The plot handler in effect. */
QYDumpHandler currentPlotHandler();

} // namespace qy

#endif /* LUMIVEX_ANALYSIS_QY_DEBUG_FILES_H */
