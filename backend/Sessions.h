// Sessions.h - the open sessions of the process, by SANE handle.
//
// The driver keeps one scanner manager per process, so one device (one
// session) is open at a time. The table owns the open session from
// sane_open to sane_close. Look-ups take no lock: sane_cancel looks its
// handle up in a signal handler.
#pragma once

#include "Scanner.h"

#include <sane/sane.h>

#include <memory>

namespace mrz {

// Takes the session in and returns its handle; the caller has made sure
// that none is open (null, the session ended, when one is).
Zorvik_Scanner *AddSession(std::unique_ptr<Zorvik_Scanner> s);

// The open session a handle names; null for any other value.
Zorvik_Scanner *FindSession(SANE_Handle handle);

// The open session whose driver handle lives at `hDevice` (the address the
// driver hands back to the scan-data callback); null for any other.
Zorvik_Scanner *SessionOfDevice(const uint32_t *hDevice);

// The open session, or null.
Zorvik_Scanner *OpenSession();

// Takes the open session out of the table and ends it (its reader is
// joined if still running).
void EndSession(Zorvik_Scanner *s);

} // namespace mrz
