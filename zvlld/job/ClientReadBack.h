// ClientReadBack.h - the client read-back of a page: the thread that hands
// the page to the client's callback, and the status list of each call.
//
//   APReadThread         the client read thread of one page
//   AnalyzeStatusToList  the status list handed to the callback
#pragma once

#include "zvlld/zvrecords.h"

#include <cstdint>

namespace zvlld {

/*
 * APReadThread()
 *   Input:  item  the scanner item (thread argument)
 *   Calls the item's callback with blocks of the page (block size, or the
 *   transfer size when none is set) until the page ends, the stop flag is
 *   set, or the callback returns 1 (stop) or 2 (cancel, which runs
 *   DoCancel). A failing page is reported by one call with 0xFFFFFFFF
 *   bytes, -1 lines and -1 pixels and the error in the status list. At the
 *   page's end the image information is stored in the item.
 */
void *APReadThread(void *item);

/*
 * AnalyzeStatusToList()
 *   Fills a status list: version 200, size 88, the status, then the message
 *   (compound codes expanded), then -UVAR_END_OF_SCAN (end of scan), -UVAR_END_OF_FILE (end of file)
 *   and -UVAR_END_OF_PAGE (end of page) as flagged; at most six codes.
 */
void AnalyzeStatusToList(int64_t status, int64_t message, bool endOfPage, bool endOfFile, bool endOfScan,
                         STATUSLIST_VER200 *list);

} // namespace zvlld
