// LVOwnFolder.h - the folder of the driver's own file and the edition text
// of its compiled-in image-library part.
#pragma once

namespace zvlld {

/*
 * GetCurrentPath()
 *   The folder (ending with "/") of the loaded file that holds this code,
 *   found through the dynamic loader; cached after the first success.
 *   Return: the length written; 0 for a null buffer, a length below 1, no
 *           folder or a folder that does not fit (nothing cached then)
 */
long GetCurrentPath(long length, char *path);

/*
 * GetLibVersion()
 *   The edition text without blanks and with points for commas ("1.3.0.0"),
 *   at most `length` characters after clearing `length` bytes.
 *   Return: characters written; 0 for a null buffer or a length below 1
 */
int GetLibVersion(int length, char *text);

} // namespace zvlld
