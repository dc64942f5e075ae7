// Exports.cpp - the SANE entry points, under the backend's prefixed names
// (for SANE's dll backend) and the plain names (for a frontend that loads
// the backend directly). No exception leaves the library.
#include "Debug.h"
#include "Discovery.h"
#include "Lifecycle.h"
#include "Options.h"
#include "ScanParameters.h"
#include "ScanStart.h"
#include "Sessions.h"
#include "Status.h"

#include <sane/sane.h>

#include <exception>
#include <new>

// C linkage keeps the names unmangled, so a loader can look them up by their plain text; default
// visibility keeps them exported even when the library is built with hidden symbols.
#define MRZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace mrz;

// Statuses inside are ints (the multifeed question of sane_start is no
// SANE_Status enumerator); each becomes the enumeration type only on the
// way out, after a last check that the frontend can name it.
template <typename F>
SANE_Status guarded(F &&f, bool askingAllowed = false)
{
    // The status check runs inside the try as well, so a throw from f or from the check becomes a
    // status. Lambdas with several returns cast their SANE constants to int, because a lambda
    // whose returns differ in type does not compile.
    try {
        return static_cast<SANE_Status>(SaneStatusForFrontend(f(), askingAllowed));
    } catch (const std::bad_alloc &) {
        return SANE_STATUS_NO_MEM;
    } catch (...) {
        // An exception of any other type, even one not derived from std::exception, ends here as
        // an I/O error; only a failed allocation keeps a status of its own.
        return SANE_STATUS_IO_ERROR;
    }
}

} // namespace

MRZ_EXPORT SANE_Status sane_merrow_rz_series_init(SANE_Int *version_code, SANE_Auth_Callback)
{
    return guarded([&] { return BackendInit(version_code); });
}

MRZ_EXPORT void sane_merrow_rz_series_exit(void)
{
    // sane_exit has no status to give, so guarded serves only to stop exceptions; the GOOD that
    // the lambda returns is dropped.
    guarded([] {
        BackendExit();
        return static_cast<int>(SANE_STATUS_GOOD);
    });
}

// The unnamed SANE_Bool is SANE's request for local devices only. It has no effect here: both
// values give the same list.
MRZ_EXPORT SANE_Status sane_merrow_rz_series_get_devices(const SANE_Device ***device_list, SANE_Bool)
{
    return guarded([&] {
        DBG(2, "=>sane_get_devices()\n");
        if (!device_list)
            return static_cast<int>(SANE_STATUS_INVAL);
        // The list is updated on each call, and *device_list is written only on GOOD, so after a
        // failure the caller's pointer is as it was.
        const int status = UpdateScannerList();
        if (status == SANE_STATUS_GOOD)
            *device_list = DeviceListEntries();
        DBG(2, "<=sane_get_devices(), status = %s\n", get_error_string(status));
        return status;
    });
}

MRZ_EXPORT SANE_Status sane_merrow_rz_series_open(SANE_String_Const devicename, SANE_Handle *handle)
{
    return guarded([&] { return BackendOpen(devicename, handle); });
}

MRZ_EXPORT void sane_merrow_rz_series_close(SANE_Handle handle)
{
    guarded([&] {
        // A handle FindSession does not know is passed over in silence, since sane_close has no
        // way to report it.
        if (Zorvik_Scanner *s = FindSession(handle))
            BackendClose(s);
        return static_cast<int>(SANE_STATUS_GOOD);
    });
}

MRZ_EXPORT const SANE_Option_Descriptor *sane_merrow_rz_series_get_option_descriptor(SANE_Handle handle,
                                                                                     SANE_Int option)
{
    Zorvik_Scanner *s = FindSession(handle);
    // The range is checked before the cast to size_t, where -1 would turn into a huge index. Null
    // for NUM_OPTIONS and above lets a frontend walk the options until it meets null.
    if (!s || option < 0 || option >= NUM_OPTIONS)
        return nullptr;
    // The pointer leads into the session's own array, so it must not be used after the handle is
    // closed.
    return &s->opt[static_cast<size_t>(option)];
}

MRZ_EXPORT SANE_Status sane_merrow_rz_series_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action,
                                                            void *value, SANE_Int *info)
{
    return guarded([&] {
        Zorvik_Scanner *s = FindSession(handle);
        return s ? ControlOption(s, option, action, value, info) : static_cast<int>(SANE_STATUS_INVAL);
    });
}

MRZ_EXPORT SANE_Status sane_merrow_rz_series_get_parameters(SANE_Handle handle, SANE_Parameters *params)
{
    return guarded([&] {
        Zorvik_Scanner *s = FindSession(handle);
        return s ? GetParameters(s, params) : static_cast<int>(SANE_STATUS_INVAL);
    });
}

MRZ_EXPORT SANE_Status sane_merrow_rz_series_start(SANE_Handle handle)
{
    // Only this entry passes true for askingAllowed, because only a start may answer with the
    // multifeed question. The others keep the default false.
    return guarded(
        [&] {
            Zorvik_Scanner *s = FindSession(handle);
            return s ? StartScan(s) : static_cast<int>(SANE_STATUS_INVAL);
        },
        true);
}

MRZ_EXPORT SANE_Status sane_merrow_rz_series_read(SANE_Handle handle, SANE_Byte *data, SANE_Int max_length,
                                                  SANE_Int *length)
{
    return guarded([&] {
        Zorvik_Scanner *s = FindSession(handle);
        // The buffer, its size and the length pointer go on as they came, so ReadScan is the place
        // for checks on them.
        return s ? ReadScan(s, data, max_length, length) : static_cast<int>(SANE_STATUS_INVAL);
    });
}

MRZ_EXPORT void sane_merrow_rz_series_cancel(SANE_Handle handle)
{
    if (Zorvik_Scanner *s = FindSession(handle))
        CancelScan(s);
}

MRZ_EXPORT SANE_Status sane_merrow_rz_series_set_io_mode(SANE_Handle handle, SANE_Bool)
{
    Zorvik_Scanner *s = FindSession(handle);
    // Outside a scan the call itself is out of order and gets INVAL; during one the answer is
    // UNSUPPORTED, whichever mode is asked for.
    return s && s->scanning.load() ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_INVAL;
}

MRZ_EXPORT SANE_Status sane_merrow_rz_series_get_select_fd(SANE_Handle handle, SANE_Int *)
{
    Zorvik_Scanner *s = FindSession(handle);
    // The descriptor pointer is never written, so a frontend has to fetch its data through
    // sane_read instead of waiting on a descriptor.
    return s && s->scanning.load() ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_INVAL;
}

MRZ_EXPORT SANE_String_Const sane_merrow_rz_series_strstatus(SANE_Status status) { return get_error_string(status); }

// The plain names forward unchanged.
MRZ_EXPORT SANE_Status sane_init(SANE_Int *v, SANE_Auth_Callback a) { return sane_merrow_rz_series_init(v, a); }
MRZ_EXPORT void sane_exit(void) { sane_merrow_rz_series_exit(); }
MRZ_EXPORT SANE_Status sane_get_devices(const SANE_Device ***l, SANE_Bool o)
{
    return sane_merrow_rz_series_get_devices(l, o);
}
// Both sets of names work on the same sessions, so a handle from one set is valid in the other.
MRZ_EXPORT SANE_Status sane_open(SANE_String_Const n, SANE_Handle *h) { return sane_merrow_rz_series_open(n, h); }
MRZ_EXPORT void sane_close(SANE_Handle h) { sane_merrow_rz_series_close(h); }
MRZ_EXPORT const SANE_Option_Descriptor *sane_get_option_descriptor(SANE_Handle h, SANE_Int o)
{
    return sane_merrow_rz_series_get_option_descriptor(h, o);
}
MRZ_EXPORT SANE_Status sane_control_option(SANE_Handle h, SANE_Int o, SANE_Action a, void *v, SANE_Int *i)
{
    return sane_merrow_rz_series_control_option(h, o, a, v, i);
}
MRZ_EXPORT SANE_Status sane_get_parameters(SANE_Handle h, SANE_Parameters *p)
{
    return sane_merrow_rz_series_get_parameters(h, p);
}
MRZ_EXPORT SANE_Status sane_start(SANE_Handle h) { return sane_merrow_rz_series_start(h); }
MRZ_EXPORT SANE_Status sane_read(SANE_Handle h, SANE_Byte *d, SANE_Int m, SANE_Int *l)
{
    return sane_merrow_rz_series_read(h, d, m, l);
}
MRZ_EXPORT void sane_cancel(SANE_Handle h) { sane_merrow_rz_series_cancel(h); }
MRZ_EXPORT SANE_Status sane_set_io_mode(SANE_Handle h, SANE_Bool m) { return sane_merrow_rz_series_set_io_mode(h, m); }
MRZ_EXPORT SANE_Status sane_get_select_fd(SANE_Handle h, SANE_Int *fd)
{
    return sane_merrow_rz_series_get_select_fd(h, fd);
}
MRZ_EXPORT SANE_String_Const sane_strstatus(SANE_Status status) { return sane_merrow_rz_series_strstatus(status); }
