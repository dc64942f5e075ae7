// Lifecycle.cpp - the open sequence and its tear-down.
#include "Lifecycle.h"

#include "Binding.h"
#include "ByteTable.h"
#include "Debug.h"
#include "HomeFiles.h"
#include "Discovery.h"
#include "NetLinkCheck.h"
#include "OlderInterface.h"
#include "Options.h"
#include "ScanStart.h"
#include "Sessions.h"
#include "Settings.h"
#include "Status.h"

#include "regularfile/RegularFile.h"

#include <libusb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

namespace mrz {

namespace {

// What sane_init and the open sequence brought up in the process: the
// libraries are loaded once for the process, and the driver serves one
// device at a time.
struct InitStatusStuff {
    // Each flag is set right after its step succeeds and is what CloseDriver goes by, so an open
    // that stops halfway has just its finished steps undone. A new step in the open sequence needs
    // its flag here and its counterpart there.
    bool loadLLD_success = false, loadLV_success = false, init_LV_success = false, init_driver_success = false,
         init_device_success = false, loadCM_success = false;
};
// Null before BackendInit and after BackendExit; BackendOpen then answers INVAL and CloseDriver
// does nothing.
std::unique_ptr<InitStatusStuff> g_pInitStatus;

// The driver version of the configuration file, "NULL" without one.
std::string GetDriverVersion()
{
    // The text "NULL" stays when the file is absent or its first line is empty, so the device
    // information text never has an empty version field.
    std::string version = "NULL";
    if (const std::optional<ConfigFile> file = ReadConfigFile("DriverInfo_zorvik.conf")) {
        size_t at = 0;
        std::string line;
        // The first line, up to 63 characters.
        if (NextLinePiece(file->text, at, 64, line)) {
            // Going through c_str() cuts the line at an embedded NUL, so the version is plain text
            // from here on.
            std::string text(line.c_str());
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            // The cap of 29 characters also keeps deviceInfoText inside its 128-byte buffer: 4 + 4
            // for the IDs, 29 for the version, 63 for the firmware and 3 colons make 103.
            if (text.size() > 29)
                text.resize(29);
            if (!text.empty())
                version = text;
        }
    }
    DBG(3, "g_szDriverVer : %s\n", version.c_str());
    return version;
}

// "libusb:BBB:AAA" -> bus and address; the device's IDs and serial number.
void GetDeviceInfo(const std::string &name, Zorvik_Scanner *s)
{
    DBG(2, "=>GetDeviceInfo(), %s\n", name.c_str());
    int bus = -1, address = -1;
    const size_t at = name.find("libusb:");
    // "libusb:001:004" gives bus 1 and address 4. Without the prefix, or with a number missing, a
    // -1 remains and the USB lookup below is skipped.
    if (at != std::string::npos)
        std::sscanf(name.c_str() + at + 7, "%3d:%3d", &bus, &address);
    // Cleared first, so a device that is not found leaves zero IDs and an empty serial number;
    // openZvDevice then names no particular device to the driver.
    s->vid = s->pid = 0;
    s->serial.clear();
    libusb_context *ctx = nullptr;
    if (bus >= 0 && address >= 0 && libusb_init(&ctx) == 0) {
        libusb_device **list = nullptr;
        const ssize_t count = libusb_get_device_list(ctx, &list);
        // A negative count, libusb's error answer, simply skips the loop.
        for (ssize_t i = 0; i < count; ++i) {
            if (libusb_get_bus_number(list[i]) != bus || libusb_get_device_address(list[i]) != address)
                continue;
            libusb_device_descriptor desc{};
            if (libusb_get_device_descriptor(list[i], &desc) != 0)
                break;
            s->vid = desc.idVendor;
            s->pid = desc.idProduct;
            libusb_device_handle *h = nullptr;
            // Index 0 means the device has no serial number string. If the device cannot be
            // opened, for want of access rights for example, the IDs are kept and only the serial
            // number stays empty.
            if (desc.iSerialNumber != 0 && libusb_open(list[i], &h) == 0) {
                unsigned char text[32] = {};
                const int n = libusb_get_string_descriptor_ascii(h, desc.iSerialNumber, text, 31);
                // n counts the characters without the closing NUL; with a room of 31 that is at
                // most 30.
                if (n > 0)
                    s->serial.assign(reinterpret_cast<char *>(text), static_cast<size_t>(n));
                libusb_close(h);
            }
            break;
        }
        // The 1 also drops the list's references to the devices, which must happen before
        // libusb_exit; the opened handle was closed above for the same reason.
        if (list)
            libusb_free_device_list(list, 1);
        libusb_exit(ctx);
    }
    DBG(2, "USB VID : 0x%04X\nUSB PID : 0x%04X\nUSB SerialNumber : [ %s ]\n", s->vid, s->pid, s->serial.c_str());
    DBG(2, "<=GetDeviceInfo()\n");
}

// Turns sensor pixels into millimetres in SANE's 16.16 fixed point. With optical 600, attach 300
// is 12.7 mm, so max is 832307; truncate 60 is 2.54 mm, so min is -166461. The step of 655 is
// about 0.01 mm. optical must not be zero, which openDevice checks before it calls this.
SANE_Range overscanRange(uint16_t attach, uint16_t truncate, uint16_t optical)
{
    SANE_Range r{};
    r.min = static_cast<SANE_Word>(-(static_cast<double>(truncate) / optical * 25.4 * 65536));
    r.max = static_cast<SANE_Word>(static_cast<double>(attach) / optical * 25.4 * 65536);
    r.quant = 655;
    return r;
}

// Reads four overscan tags as 16-bit values; false at the first failure.
// On failure *status is the mapped status of the interface in use.
bool readOverscan(Zorvik_Scanner *s, uint32_t firstTag, uint16_t values[4], int *status)
{
    // When the interface in use has no such entry point, the four values stay 0 and the answer is
    // still true: the ranges then shrink to zero and the open goes on.
    auto *op = Libs().zv.ZVGeneralOperation;
    auto *olderOp = OlderEntry<GeneralOperationProc>(kGeneralOperation);
    const bool older = !Libs().newZvApi;
    for (uint32_t k = 0; k < 4; ++k) {
        values[k] = 0;
        if (older) {
            // The older interface answers non-zero on success.
            if (olderOp && !olderOp(1, firstTag + k, 7, 1, &values[k])) {
                *status = OlderFailure();
                return false;
            }
        } else if (op) {
            // The new interface answers 0 on success, the reverse of the older one above; the two
            // tests must not be made alike.
            int64_t r = op(kControlId, &s->hDevice, 1, firstTag + k, 7, 1, &values[k]);
            if (r != 0) {
                *status = GetSaneStatus(ERR_TYPE_NEWAPI, &r);
                return false;
            }
        }
        DBG(3, "TAG_OVERSCAN %u = %d\n", firstTag + k, values[k]);
    }
    return true;
}

void writeFirstScanDate(Zorvik_Scanner *s)
{
    // Any one of the three fields being zero counts as no date yet. The fields come from
    // ReadScannerNVRAM, so that must have run before.
    NVMDATA_VER200 &nvm = s->newNvmdata200;
    if (nvm.FirstScanYear != 0 && nvm.FirstScanMonth != 0 && nvm.FirstScanDay != 0)
        return;
    auto *write = Libs().zv.ZVWriteNVMData;
    auto *olderWrite = OlderEntry<SetNVRAMValueProc>(kSetNVRAMValue);
    // Only the writer of the interface in use matters; without it the date is silently left out.
    if (s->olderApi ? !olderWrite : !write)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The driver takes the date as six raw bytes, so the order Month, Day, Year and the packing
    // are part of the call. tm_mon counts from 0 and tm_year from 1900: 5 March 2024 goes out as
    // 3, 5, 2024.
    struct __attribute__((packed)) {
        uint16_t Month, Day, Year;
    } date{static_cast<uint16_t>(local.tm_mon + 1), static_cast<uint16_t>(local.tm_mday),
           static_cast<uint16_t>(local.tm_year + 1900)};
    static_assert(sizeof date == 6, "DateStructure is 6 bytes");
    DBG(3, "Write first scan date\n");
    DBG(2, "Today is %d-%d-%d\n", date.Year, date.Month, date.Day);
    if (s->olderApi) {
        DBG(3, "=>SetNVRAMValue(), WriteFirstScanDate\n");
        const int r = olderWrite(&date, 6, 7);
        DBG(3, "<=SetNVRAMValue(), ret = %d\n", r);
        return;
    }
    DBG(3, "=>ZVWriteNVMData(), WriteFirstScanDate\n");
    // The result is only logged, here and on the older interface: a date that could not be written
    // does not stop the open.
    const int64_t r = write(kControlId, &s->hDevice, 3, 6, &date, 1);
    DBG(3, "<=ZVWriteNVMData(), ret = %ld\n", static_cast<long>(r));
}

// The open sequence's driver and device steps on the ZV interface:
// SANE_STATUS_GOOD or the mapped failure.
int openZvDevice(Zorvik_Scanner *s, InitStatusStuff &st, const std::string &driverVersion)
{
    Libraries &libs = Libs();
    // A driver without ZVInitializeDriver counts as a failed start, whereas the device and ability
    // steps below are skipped when their entry points are missing.
    int64_t r = libs.zv.ZVInitializeDriver ? libs.zv.ZVInitializeDriver(kControlId) : -UVAR_NOT_FOUND_SCANNER;
    DBG(3, "<=ZVInitializeDriver(), ret = %ld\n", static_cast<long>(r));
    if (r != 0)
        return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
    st.init_driver_success = true;
    if (libs.zv.ZVInitializeDevice) {
        DBG(2, "bIsNetScan = %d\n", s->isNetwork ? 1 : 0);
        std::string identity;
        // The identity needs both IDs and the serial number. If one is missing, the driver gets a
        // null identity; an identity that cannot be formed from all three ends the open instead.
        if (s->vid != 0 && s->pid != 0 && !s->serial.empty()) {
            identity = DeviceIdentity(s->isNetwork, s->vid, s->pid, s->serial);
            if (identity.empty())
                return SANE_STATUS_INVAL;
        }
        DBG(2, "DeviceIdentify = %s\n", identity.empty() ? "NULL" : identity.c_str());
        r = libs.zv.ZVInitializeDevice(kControlId, identity.empty() ? nullptr : identity.c_str(), &s->hDevice);
        DBG(3, "<=ZVInitializeDevice(), ret = %ld\n", static_cast<long>(r));
        if (r != 0)
            return GetSaneStatus(ERR_TYPE_NEWAPI, &r);
        st.init_device_success = true;
    }
    if (libs.zv.ZVGetDeviceAbility) {
        void *record = nullptr;
        r = libs.zv.ZVGetDeviceAbility(kControlId, &s->hDevice, &record);
        // Success without a record is an error too, as there would be nothing to copy.
        if (r != 0 || !record)
            return r != 0 ? GetSaneStatus(ERR_TYPE_NEWAPI, &r) : SANE_STATUS_IO_ERROR;
        // This copies the structure but not the texts it points to, which is why modelText and the
        // firmware text are taken separately before ZVMemFree.
        std::memcpy(&s->newAbility, record, sizeof s->newAbility);
        // The strings are copied now: the record goes back to the driver.
        const DEVICEABILITY_VER200 &a = s->newAbility;
        s->modelText = a.pModelName ? std::string(a.pModelName).substr(0, 127) : std::string();
        const std::string firmware = a.pFWVersion ? std::string(a.pFWVersion).substr(0, 63) : std::string();
        char info[128];
        // IDs 0x1234 and 0xAB, version 1.0 and firmware F2 give "1234:00AB:1.0:F2".
        std::snprintf(info, sizeof info, "%04X:%04X:%s:%s", s->vid, s->pid, driverVersion.c_str(), firmware.c_str());
        s->deviceInfoText = info;
        if (libs.zv.ZVMemFree)
            libs.zv.ZVMemFree(kControlId, record);
        const struct {
            const char *name;
            uint32_t value;
        } fields[] = {{"BaseRes", a.BaseRes},
                      {"FlatbedMaxWidth", a.FlatbedMaxWidth},
                      {"FlatbedMaxLength", a.FlatbedMaxLength},
                      {"ADFMaxWidth", a.ADFMaxWidth},
                      {"ADFMaxLength", a.ADFMaxLength},
                      {"LongPageLengthIndex", a.LongPageLengthIndex},
                      {"ImageType", a.ImageType},
                      {"DeviceType", a.DeviceType},
                      {"ScanMethod", a.ScanMethod},
                      {"OpticalRes", a.OpticalRes},
                      {"MinimumRes", a.MinimumRes},
                      {"LineartPixelBound", a.LineartPixelBound},
                      {"GrayPixelBound", a.GrayPixelBound},
                      {"ColorPixelBound", a.ColorPixelBound},
                      {"ScannerCapability0", a.ScannerCapability0},
                      {"ScannerCapability1", a.ScannerCapability1},
                      {"ScannerCapability2", a.ScannerCapability2},
                      {"ShowSelectionsLCD", a.ShowSelectionsLCD}};
        for (const auto &f : fields)
            DBG(3, "NewScannerAbility %s = %u\n", f.name, f.value);
    }
    return SANE_STATUS_GOOD;
}

// The driver reports a network scanner it could not reach as not found;
// the link itself tells a switched-off, silent or busy scanner apart.
int explainNetworkFailure(int status)
{
    PeloDeviceInfo pelo;
    // Without the network scanner's record there is no address to try, so the driver's own status
    // stands.
    if (!ReadPeloInfo(&pelo))
        return status;
    return LinkStatus(CheckNetworkScanner(pelo.address, pelo.port, kLinkCheckSeconds), status);
}

// Failure exit of the open: nothing of the handle stays published.
int failOpen(std::unique_ptr<Zorvik_Scanner> &s, int status)
{
    // The driver must not stay initialised without its handle: a later open
    // would initialise it a second time.
    CloseDriver(s.get());
    // This comes after CloseDriver, which needs the session's hDevice to end the device. s is the
    // caller's own pointer, so BackendOpen holds no session after a failure.
    s.reset();
    DBG(2, "<=sane_open(), status = %s\n", get_error_string(status));
    return status;
}

// The open sequence from the libraries to the options; on failure the
// session is gone and the mapped status returned.
int openDevice(std::unique_ptr<Zorvik_Scanner> &s, InitStatusStuff &st, const std::string &driverVersion)
{
    // The driver library, the image library and then the colour matching library are loaded before
    // anything is initialised, since the later steps call into them.
    if (!LoadLLD(s->szModelName)) {
        DBG(2, "Failed to load LLD.\n");
        return failOpen(s, SANE_STATUS_INVAL);
    }
    st.loadLLD_success = true;
    if (!LoadLumivex()) {
        DBG(2, "Failed to load Lumivex.\n");
        return failOpen(s, SANE_STATUS_INVAL);
    }
    st.loadLV_success = true;
    // Colour matching is optional: a failed load is only remembered, so that CloseDriver does not
    // free it, and the open goes on.
    st.loadCM_success = LoadColorMatchLib();
    DBG(2, "szModelName : %s\n", s->szModelName.c_str());

    Libraries &libs = Libs();
    // The image library's debug output needs a usable home folder, and beside it either the dump
    // folder or a debug level above 0.
    if (const std::string home = HomeFolder();
        !home.empty() && (DebugDumpFolderUsable("/tmp/DrvLog") || DebugLevel() > 0)) {
        const std::string folder = home + "/LV_LOG/";
        DBG(2, "LV Log Path : %s\n", folder.c_str());
        if (libs.lv.SetDebugMode) {
            const long r = libs.lv.SetDebugMode(0x40000005u, folder.c_str());
            DBG(2, "<=SetDebugMode(), status = %ld\n", r);
        }
    }
    // A negative answer is a failure. That includes an image library whose entry point is not
    // bound.
    const long lv = s->isNetwork ? LV_InitializeLibEx2(s->vid, s->pid) : LV_InitializeLibEx();
    if (lv < 0)
        return failOpen(s, SANE_STATUS_IO_ERROR);
    st.init_LV_success = true;

    if (!libs.newZvApi) {
        bool driverUp = false, deviceUp = false;
        const int older = OpenOlderDevice(s.get(), &driverUp, &deviceUp);
        // The flags are taken over before the status is looked at: an older driver that came up
        // without its device must still be terminated by failOpen.
        st.init_driver_success = driverUp;
        st.init_device_success = deviceUp;
        if (older != SANE_STATUS_GOOD)
            return failOpen(s, older);
        const SCANNERABILITY &b = s->ability;
        // The field has a fixed width and may lack a closing NUL when full, so the length is
        // bounded by its size.
        const std::string firmware(b.FirmwareVersion, strnlen(b.FirmwareVersion, sizeof b.FirmwareVersion));
        char info[128];
        std::snprintf(info, sizeof info, "%04X:%04X:%s:%s", s->vid, s->pid, driverVersion.c_str(), firmware.c_str());
        s->deviceInfoText = info;
    } else if (int zv = openZvDevice(s.get(), st, driverVersion); zv != SANE_STATUS_GOOD) {
        // Only INVAL on a network scanner is looked into further; other failures already say what
        // happened and are passed on unchanged.
        if (s->isNetwork && zv == SANE_STATUS_INVAL)
            zv = explainNetworkFailure(zv);
        return failOpen(s, zv);
    }
    const DEVICEABILITY_VER200 &a = s->newAbility;
    // The check covers both interfaces, so the older one too must have filled BaseRes and
    // OpticalRes of newAbility by now.
    if (a.OpticalRes == 0 || a.BaseRes == 0) {
        // Every geometry of the open device divides by these.
        DBG(1, "device reports a zero resolution\n");
        return failOpen(s, SANE_STATUS_IO_ERROR);
    }
    s->bSupportVertOverScan = (a.ScannerCapability1 >> 20) & 1;
    s->bSupportHorzOverScan = (a.ScannerCapability1 >> 19) & 1;

    int status = SANE_STATUS_GOOD;
    // This has to come before writeFirstScanDate, which decides from the date read here whether to
    // write one.
    if (!ReadScannerNVRAM(s.get(), &status))
        return failOpen(s, status);
    writeFirstScanDate(s.get());

    BuildDeviceLists(s.get());
    uint16_t v[4];
    if (s->bSupportVertOverScan) {
        // Tags 1 to 4 arrive as two pairs of attach and truncate, the first for the top edge and
        // the second for the bottom.
        if (!readOverscan(s.get(), 1, v, &status))
            return failOpen(s, status);
        s->hw.overscan_top_range = overscanRange(v[0], v[1], a.OpticalRes);
        s->hw.overscan_bottom_range = overscanRange(v[2], v[3], a.OpticalRes);
    }
    if (s->bSupportHorzOverScan) {
        // Tags 5 to 8 follow the same pattern for the left and right edges.
        if (!readOverscan(s.get(), 5, v, &status))
            return failOpen(s, status);
        s->hw.overscan_left_range = overscanRange(v[0], v[1], a.OpticalRes);
        s->hw.overscan_right_range = overscanRange(v[2], v[3], a.OpticalRes);
    }
    BuildSourceList(s.get());
    if (s->bSupportLongPageScan && s->olderApi) {
        // The older interface gives one hard maximum feeder length.
        if (auto *op = OlderEntry<GeneralOperationProc>(kGeneralOperation)) {
            if (!op(1, 11, 8, 1, &s->dwLongPageLength))
                return failOpen(s, OlderFailure());
            // A long-page limit that does not exceed the normal feeder length offers nothing more,
            // so the feature is turned off.
            if (s->dwLongPageLength <= s->ability_ex.ADFMaxLength)
                s->bSupportLongPageScan = false;
        }
        DBG(2, "dwLongPageLength = %u\n", s->dwLongPageLength);
    } else if (s->bSupportLongPageScan) {
        const uint32_t n = a.LongPageLengthIndex;
        // An empty table means there are no long-page lengths to offer, whatever the support flag
        // said.
        if (n == 0) {
            s->bSupportLongPageScan = false;
        } else if (libs.zv.ZVGeneralOperation) {
            // The table has n entries of 6 bytes, and the driver writes straight into the vector:
            // with n = 4 it is sized to 24 bytes and 24 are asked for. The size here and the size
            // in the call must change together.
            s->pLongPageIndex.assign(size_t{n} * 6, 0);
            int64_t r = libs.zv.ZVGeneralOperation(kControlId, &s->hDevice, 1, 28, 6, n * 6, s->pLongPageIndex.data());
            if (r != 0)
                return failOpen(s, GetSaneStatus(ERR_TYPE_NEWAPI, &r));
        }
    }
    DBG(2, "bSupportLongPageScan = %d\n", s->bSupportLongPageScan ? 1 : 0);
    ReadSettingsFiles(s.get());
    // The options are set up last, when the abilities, lists, overscan ranges and settings are all
    // in the session. Steps that fill the session belong above this line.
    InitSANEOptions(s.get());

    return SANE_STATUS_GOOD;
}

} // namespace

bool DebugDumpFolderUsable(const char *path)
{
    // lstat looks at the path itself, so a symbolic link fails the directory test even when it
    // leads to a proper folder.
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The folder must belong to the effective user and be writable by nobody else: mode 0755
    // passes, 0775 and 0777 do not.
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ReadScannerNVRAM(Zorvik_Scanner *s, int *status)
{
    DBG(2, "=>ReadScannerNVRAM()\n");
    *status = SANE_STATUS_GOOD;
    if (s->olderApi)
        return ReadOlderNVRAM(s, status);
    Libraries &libs = Libs();
    // A driver without a memory reader is no failure: newNvmdata200 keeps what it had and the
    // caller goes on.
    if (!libs.zv.ZVReadNVMData)
        return true;
    void *record = nullptr;
    int64_t reserved = 0;
    DBG(3, "=>ZVReadNVMData()\n");
    int64_t r = libs.zv.ZVReadNVMData(kControlId, &s->hDevice, &record, 0, &reserved);
    DBG(3, "<=ZVReadNVMData(), lRet = %ld\n", static_cast<long>(r));
    if (r != 0 || !record) {
        *status = r != 0 ? GetSaneStatus(ERR_TYPE_NEWAPI, &r) : SANE_STATUS_IO_ERROR;
        return false;
    }
    // Byte 2 tells the layout of the record, 100 or 200. The result is built in a zeroed local
    // copy, so the session's data is replaced only by a complete record.
    const auto *bytes = static_cast<const uint8_t *>(record);
    NVMDATA_VER200 copy{};
    bool ok = true;
    if (bytes[2] == 100) {
        // Older layout: the shared 128 bytes start one byte earlier.
        std::memcpy(&copy.CtrlID, bytes, 2);
        // The header is written anew, because from here on the data has the layout of version 200
        // and no longer that of its source.
        copy.Version = 200;
        copy.Size = sizeof copy;
        // Offset 4 moves to offset 5, so source bytes 4 to 131 land at 5 to 132. The fields beyond
        // them stay zero.
        std::memcpy(reinterpret_cast<uint8_t *>(&copy) + 5, bytes + 4, 128);
    } else if (bytes[2] == 200) {
        // The size sits at the odd offset 3, so it is copied out bytewise instead of being read
        // through a pointer.
        uint16_t size = 0;
        std::memcpy(&size, bytes + 3, 2);
        // The smaller of the two sizes wins: a longer record cannot run over copy, and a shorter
        // one leaves the remaining fields zero.
        std::memcpy(&copy, bytes, std::min<size_t>(size, sizeof copy));
    } else {
        ok = false; // an unknown layout is not copied blind
    }
    // The record is returned before ok is tested, so one with an unknown layout is given back to
    // the driver as well.
    if (libs.zv.ZVMemFree)
        libs.zv.ZVMemFree(kControlId, record);
    if (!ok) {
        *status = SANE_STATUS_IO_ERROR;
        return false;
    }
    s->newNvmdata200 = copy;
    DBG(3, "NVMData PadScanCount = %u\n", copy.PadScanCount);
    DBG(3, "NVMData RollerCount = %u\n", copy.RollerCount);
    // The precision of 24 stops the print at the end of the field's text even if no NUL follows
    // it.
    DBG(3, "NVMData SN = %.24s\n", copy.SN);
    DBG(2, "<=ReadScannerNVRAM(), status = %s\n", get_error_string(*status));
    return true;
}

int BackendInit(SANE_Int *version_code)
{
    DebugInit();
    DBG(2, "SANE backend source code version: %s\n", "20240904");
    DBG(2, "=>sane_init()\n");
    DBG(2, "sane_init: (Version: %i.%i Build: %i)\n", 1, 0, 300);
    // A frontend may pass null when it does not want the version. Major 1, minor 0 and build 300
    // pack into 0x0100012C.
    if (version_code)
        *version_code = SANE_VERSION_CODE(1, 0, 300);
    DBG(2, "g_szBackendCurrentPath : %s\n", BackendDirectory().c_str());
    // BackendOpen refuses to work until this record exists; it starts with every flag false.
    g_pInitStatus = std::make_unique<InitStatusStuff>();
    DBG(3, "This SANE uses libusb-1.0\n");
    // Which byte table build copies the pages out: timings depend on it.
    DBG(3, "Page copy-out byte table: %s\n", ChosenByteTableBuild().name);
    InitFixedStringLists();
    DBG(2, "<=sane_init(), status = %s\n", "SANE_STATUS_GOOD");
    return SANE_STATUS_GOOD;
}

// Undoes whatever the flags say is up and clears them as it goes, so it can be called after a
// partial open, a normal close or with nothing to do. Results of the terminate calls are only
// logged, and the tear-down carries on after a failure.
void CloseDriver(Zorvik_Scanner *s)
{
    if (!g_pInitStatus)
        return;
    InitStatusStuff &st = *g_pInitStatus;
    Libraries &libs = Libs();
    if (st.init_LV_success) {
        DBG(3, "=>LV_TerminateLib()\n");
        const long r = LV_TerminateLib();
        DBG(3, "<=LV_TerminateLib(), status = %ld\n", r);
        st.init_LV_success = false;
    }
    // Ending the device needs its handle from the session, so a caller that still has a session
    // must pass it before destroying it. With null this step is skipped.
    if (st.init_device_success && s && libs.newZvApi && libs.zv.ZVTerminateDevice) {
        const int64_t r = libs.zv.ZVTerminateDevice(kControlId, &s->hDevice);
        DBG(3, "<=ZVTerminateDevice(), lRet = %ld\n", static_cast<long>(r));
        st.init_device_success = false;
    }
    // The driver goes after its device, through the entry point of whichever interface is in use.
    if (st.init_driver_success) {
        if (libs.newZvApi && libs.zv.ZVTerminateDriver) {
            const int64_t r = libs.zv.ZVTerminateDriver(kControlId);
            DBG(3, "<=ZVTerminateDriver(), lRet = %ld\n", static_cast<long>(r));
        } else if (auto *terminate = OlderEntry<VoidBoolProc>(kTerminateDriver); !libs.newZvApi && terminate) {
            const int r = terminate();
            DBG(3, "<=TerminateDriver(), ret = %d\n", r);
        }
        st.init_driver_success = false;
    }
    // Libraries are unloaded only now, since the terminate calls above run code inside them.
    if (st.loadCM_success) {
        FreeColorMatchLib();
        st.loadCM_success = false;
    }
    if (st.loadLV_success) {
        FreeLumivex();
        st.loadLV_success = false;
    }
    if (st.loadLLD_success) {
        FreeLLD();
        st.loadLLD_success = false;
    }
}

void BackendExit()
{
    DBG(2, "=>sane_exit()\n");
    // The libraries must not go while a handle (and its reader) uses them.
    if (Zorvik_Scanner *s = OpenSession())
        BackendClose(s);
    // No session is left at this point; this clears away what an open without a lasting session
    // may have left loaded.
    CloseDriver(nullptr);
    FreeDeviceList();
    // From here on BackendOpen answers INVAL until sane_init is called again.
    g_pInitStatus.reset();
    DBG(2, "<=sane_exit()\n");
}

int BackendOpen(SANE_String_Const devicename, SANE_Handle *handle)
{
    DBG(2, "=>sane_open(), %s\n", devicename ? devicename : "(null)");
    const OpenNaming naming;
    if (!g_pInitStatus || !handle) {
        DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_INVAL));
        return SANE_STATUS_INVAL;
    }
    // This test must precede the CloseDriver call below, which would otherwise pull the libraries
    // from under the open session.
    if (OpenSession()) {
        // One device per process: the driver's one scanner manager is in use.
        DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_DEVICE_BUSY));
        return SANE_STATUS_DEVICE_BUSY;
    }
    // A failed open before may have left libraries loaded.
    CloseDriver(nullptr);
    // A frontend may open a device without having asked for the list first. The update's status is
    // not looked at: a list that stays empty makes the name lookup fail.
    if (ListedDevices().empty()) {
        DBG(2, "Empty device list.\n");
        UpdateScannerList();
    }
    // A null name is treated as an empty one, and SANE's meaning of that is the first available
    // device.
    std::string name = devicename ? devicename : "";
    if (name.empty()) {
        DBG(2, "devicename is empty!!\n");
        if (ListedDevices().empty()) {
            DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_INVAL));
            return SANE_STATUS_INVAL;
        }
        name = ListedDevices().front()->info.devName;
        DBG(2, "Connect first device [ %s ].\n", name.c_str());
    }
    if (name.size() > 255) {
        DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_INVAL));
        return SANE_STATUS_INVAL;
    }
    char link[10] = {};
    unsigned nameVid = 0, namePid = 0;
    // "netscan:1234:00AB" gives the link "netscan" and the IDs 0x1234 and 0xAB. Just the link
    // decides anything below; the numbers are for the log. The width 9 leaves room for the NUL in
    // link.
    std::sscanf(name.c_str(), "%9[^:]:%X:%X", link, &nameVid, &namePid);
    DBG(2, "[ %s ], [ %04X ], [ %04X ]\n", link, nameVid, namePid);

    auto s = std::make_unique<Zorvik_Scanner>();
    std::string place; // where a network scanner listens
    if (std::strcmp(link, "netscan") == 0) {
        DBG(2, "=>Read Pelo File.\n");
        PeloDeviceInfo pelo;
        DeviceNameInfo listed;
        // Both are needed: the stored record of the network scanner, and a known model name for
        // its IDs.
        if (!ReadPeloInfo(&pelo) || !GetConnectedScannerName(&listed, pelo.vid, pelo.pid)) {
            DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_INVAL));
            return SANE_STATUS_INVAL;
        }
        // The network scanner answers to the name the listing gives it, and
        // to no other: a name with other IDs names a scanner this host does
        // not know. (Its trial at listing is not asked for: a scanner that
        // is off or busy is named so by the open.)
        if (name != NetworkDeviceName(pelo.vid, pelo.pid)) {
            DBG(1, "%s is not in the device list\n", name.c_str());
            DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_INVAL));
            return SANE_STATUS_INVAL;
        }
        DBG(2, "<=Read Pelo File.\n");
        s->szModelName = listed.devModelName;
        // The IDs and the serial number come from the stored record, so GetDeviceInfo, which looks
        // on the USB bus, is not used for this branch.
        s->vid = pelo.vid;
        s->pid = pelo.pid;
        s->serial = pelo.serial;
        s->isNetwork = true;
        place = PeloPlace(pelo);
    } else {
        const ListedDevice *found = nullptr;
        for (const auto &d : ListedDevices())
            if (d->info.devName == name)
                found = d.get();
        // A USB name must match an entry of the list exactly; a well-formed bus and address that
        // is not listed is refused.
        if (!found) {
            DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_INVAL));
            return SANE_STATUS_INVAL;
        }
        s->szModelName = found->info.devModelName;
        DBG(2, "ModelName = [ %s ]\n", s->szModelName.c_str());
        // This must come before the lock, whose name is formed from the IDs and serial number
        // found here.
        GetDeviceInfo(name, s.get());
    }
    // One client per scanner: a second one would interleave its commands
    // with the first one's and mix their pages.
    if (s->deviceLock.Take(DeviceLockName(s->vid, s->pid, s->serial, name, place)) == DeviceLock::Result::Busy) {
        DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_DEVICE_BUSY));
        return SANE_STATUS_DEVICE_BUSY;
    }
    const std::string driverVersion = GetDriverVersion();

    int status;
    try {
        status = openDevice(s, *g_pInitStatus, driverVersion);
    } catch (...) {
        // What the open brought up goes with the session.
        CloseDriver(s.get());
        // The exception travels on to the entry point, where guarded turns it into a status.
        throw;
    }
    // openDevice has already closed the driver and emptied s on this path, so there is nothing
    // left to undo.
    if (status != SANE_STATUS_GOOD)
        return status;
    // Ownership passes to the session table, and the pointer that comes back is what the frontend
    // receives as its handle.
    Zorvik_Scanner *opened = AddSession(std::move(s));
    if (!opened) {
        DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_DEVICE_BUSY));
        return SANE_STATUS_DEVICE_BUSY;
    }
    *handle = opened;
    DBG(2, "<=sane_open(), status = %s\n", get_error_string(SANE_STATUS_GOOD));
    return SANE_STATUS_GOOD;
}

void BackendClose(SANE_Handle handle)
{
    DBG(2, "=>sane_close()\n");
    Zorvik_Scanner *s = FindSession(handle);
    // An unknown handle ends here, before any step could touch the driver or another session.
    if (!s)
        return;
    // A cancel the frontend asked for ends with the handle.
    FinishPendingCancel(s);
    // The order matters from here on: the job ends while the driver is still up, the driver closes
    // while the session still holds hDevice, the settings are written from the living session, and
    // only then does the session end.
    DoEndJob(s);
    CloseDriver(s);
    WriteLastSettings(s);
    // s must not be used after this call.
    EndSession(s);
    DBG(2, "<=sane_close()\n");
}

} // namespace mrz
