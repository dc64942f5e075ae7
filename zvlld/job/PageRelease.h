// PageRelease.h - cancelling a running scan and letting the device read
// thread go on to the next page.
//
// In page mode the device read thread waits between pages until the client
// releases the next one (ZVStartScan) or the scan is cancelled; these are the
// two sides the scan control calls and the job's own cancel use.
#pragma once

#include <chrono>
#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

// Whether the job may stop between pages (read under the hand-over's
// mutex: the job start and end change it on other threads).
bool PageWaitAllowed(CScannerManagerScannerItem &item);

// How long a client waits for the device read thread's answer: the I/O
// timeout in seconds, 30 s when none is set.
std::chrono::seconds PageWaitLimit(const CScannerManagerScannerItem &item);

// Cancels the running scan: sets the cancel flag once pages have started
// and releases a device read thread that waits between pages.
void DoCancel(CScannerManagerScannerItem *item);

/*
 * ReleasePageWait()
 *   Hands the next page to a device read thread that waits between pages:
 *   waits until it waits (or has ended), signals the page-continue
 *   condition and waits for its acknowledgement. The thread's marks wake
 *   each wait; a wait that sees no change signals again every 100 ms.
 *   Return: 0; -UVAR_READ_ABORT when the thread does not answer within the I/O
 *           timeout (30 s when none is set)
 */
long ReleasePageWait(CScannerManagerScannerItem &item);

} // namespace zvlld
