// Sessions.cpp - the table of open sessions.
#include "Sessions.h"

#include <atomic>

namespace mrz {

namespace {

// Owns the session it points to: AddSession takes it out of its unique_ptr and EndSession deletes
// it.
std::atomic<Zorvik_Scanner *> g_open{nullptr};
static_assert(std::atomic<Zorvik_Scanner *>::is_always_lock_free, "sane_cancel looks handles up in a signal handler");

} // namespace

Zorvik_Scanner *AddSession(std::unique_ptr<Zorvik_Scanner> s)
{
    Zorvik_Scanner *none = nullptr;
    // Succeeds only while the slot is null; otherwise s still owns the new session and destroys it
    // on return.
    if (!g_open.compare_exchange_strong(none, s.get()))
        return nullptr;
    return s.release();
}

Zorvik_Scanner *FindSession(SANE_Handle handle)
{
    Zorvik_Scanner *open = g_open.load();
    return open && handle == open ? open : nullptr;
}

Zorvik_Scanner *SessionOfDevice(const uint32_t *hDevice)
{
    Zorvik_Scanner *open = g_open.load();
    return open && hDevice == &open->hDevice ? open : nullptr;
}

Zorvik_Scanner *OpenSession() { return g_open.load(); }

void EndSession(Zorvik_Scanner *s)
{
    Zorvik_Scanner *expected = s;
    // Whoever clears the slot deletes; a pointer that is not in it is left alone.
    if (s && g_open.compare_exchange_strong(expected, nullptr))
        delete s;
}

} // namespace mrz
