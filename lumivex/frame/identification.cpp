/*
 * identification.cpp - scanner identification by device string or USB.
 */
#include "identification.h"
#include "process_state.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "logger.h"
#include "settings.h"

namespace {

constexpr size_t kMatchedCapacity = 24;
// Eight characters hold exactly one section key: four product digits and four vendor digits.
constexpr size_t kLastMatchedCapacity = 8;

// The mutex guards all the other fields. It isn't recursive, so no function may call another one
// that locks it while holding it.
struct IdentificationState {
    std::mutex mutex;
    std::string matched; // at most 24 characters
    // Priority of the last accepted SetMatchedDevice call; a call with a lower one is refused.
    int priority = 0;
    std::string lastMatched; // at most 8 characters
    // When empty, DeviceMatch lists the devices through libusb.
    lv::UsbEnumerator enumerator;
};

lv::ProcessState<IdentificationState> g_state;

IdentificationState &state() { return g_state.get(); }

bool settingsHaveSection(const std::string &key)
{
    return ReadIniFile(LV_INI_FILE_NAME, key.c_str(), nullptr, nullptr, nullptr, 0) == 0;
}

struct ContextDeleter {
    void operator()(libusb_context *c) const { libusb_exit(c); }
};
struct ListDeleter {
    void operator()(libusb_device **l) const { libusb_free_device_list(l, 1); }
};

} // namespace

namespace lv {

// Any libusb failure gives an empty or shorter list rather than an error, so the caller simply
// finds no match.
std::vector<UsbId> enumerateUsbDevices()
{
    std::vector<UsbId> ids;
    libusb_context *raw = nullptr;
    if (libusb_init(&raw) != 0)
        return ids;
    std::unique_ptr<libusb_context, ContextDeleter> context(raw);
    libusb_device **rawList = nullptr;
    const ssize_t count = libusb_get_device_list(context.get(), &rawList);
    // A negative count is a libusb error code, and there is no list to free; the context is still
    // released by its owner.
    if (count < 0)
        return ids;
    // Declared after the context so that it's destroyed first: the device list must be freed
    // before libusb_exit.
    std::unique_ptr<libusb_device *, ListDeleter> list(rawList);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list.get()[i], &descriptor) == 0)
            ids.push_back(UsbId{descriptor.idVendor, descriptor.idProduct});
    }
    return ids;
}

void setUsbEnumerator(UsbEnumerator enumerator)
{
    std::lock_guard lock(state().mutex);
    state().enumerator = std::move(enumerator);
}

std::string sectionKey(uint16_t vendor, uint16_t product)
{
    // Eight digits and the terminator. The product comes first: vendor 0x1234 with product 0xABCD
    // gives "ABCD1234".
    char key[9];
    std::snprintf(key, sizeof key, "%04X%04X", product, vendor);
    return key;
}

std::string matchedDevice()
{
    std::lock_guard lock(state().mutex);
    return state().matched;
}

} // namespace lv

void MatchDeviceAtStartup(const char *deviceString, int priority)
{
    // The result of DeviceMatch carries no information, so the match is handed over through the
    // last matched device, which is then stored with the caller's priority.
    DeviceMatch(deviceString);
    // GetLastMatchedDevice takes no size and clears LV_DEVICE_TEXT_SIZE bytes, so the buffer must
    // have that length.
    char last[LV_DEVICE_TEXT_SIZE];
    const int n = GetLastMatchedDevice(last);
    if (n >= 1)
        SetMatchedDevice(last, n, priority);
}

long DeviceMatch(const char *deviceString)
{
    // "vid_XXXX&pid_YYYY": vendor digits at 4..7, product digits at 13..16.
    if (deviceString != nullptr && strnlen(deviceString, 17) > 16) {
        // Swaps the two parts into the order of the section keys: "vid_1234&pid_ABCD" gives
        // "ABCD1234". The digits are taken as they come, without a change of case, and the fixed
        // text around them isn't checked.
        std::string key(deviceString + 13, 4);
        key.append(deviceString + 4, 4);
        if (settingsHaveSection(key)) {
            LVLOG(LV_LOG_ENTRY, "Device matched INI settings. VIDPID=%s\n", key.c_str());
            SetLastMatchedDevice(key.c_str());
            // A match by string ends the search, so the USB devices aren't listed at all.
            return -1;
        }
    }
    lv::UsbEnumerator enumerator;
    {
        // Only the copy is made under the lock. The listing runs without it, as it may take time,
        // and SetLastMatchedDevice below locks the same mutex.
        std::lock_guard lock(state().mutex);
        enumerator = state().enumerator;
    }
    const std::vector<lv::UsbId> devices = enumerator ? enumerator() : lv::enumerateUsbDevices();
    for (const lv::UsbId &id : devices) {
        LVLOG(0x80000007, "idVendor=%4X, idProduct=%4X\n", id.vendor, id.product);
        if (id.vendor == 0 || id.product == 0)
            continue;
        const std::string key = lv::sectionKey(id.vendor, id.product);
        if (settingsHaveSection(key)) {
            LVLOG(LV_LOG_ENTRY, "Device matched INI settings. VIDPID=%s\n", key.c_str());
            SetLastMatchedDevice(key.c_str());
            // The first listed device with a section in the settings wins.
            break;
        }
    }
    return -1;
}

int SetMatchedDevice(const char *text, int maxLength, int priority)
{
    IdentificationState &s = state();
    std::unique_lock lock(s.mutex);
    // Bad arguments act as a reset: the text is cleared and the priority returns to 0, so the next
    // call with any valid priority is accepted.
    if (text == nullptr || maxLength <= 0 || priority < 0) {
        s.matched.clear();
        s.priority = 0;
        lock.unlock();
        LVLOG(LV_LOG_ENTRY, "No set matched device.\n");
        return 0;
    }
    // Equal priority replaces the stored text: after a call with 5, another 5 is accepted and a 3
    // is refused.
    if (priority < s.priority) {
        lock.unlock();
        LVLOG(LV_LOG_ENTRY, "No set matched device.\n");
        return 0;
    }
    s.priority = priority;
    // The shortest of the text itself, the caller's limit and the 24-character capacity decides.
    const size_t n = std::min({strnlen(text, kMatchedCapacity), static_cast<size_t>(maxLength), kMatchedCapacity});
    s.matched.assign(text, n);
    // Copied so that the log line can be written after the lock is released.
    const std::string stored = s.matched;
    lock.unlock();
    if (n == 0) {
        LVLOG(LV_LOG_ENTRY, "No set matched device.\n");
        return 0;
    }
    LVLOG(LV_LOG_ENTRY, "Set matched device=%s\n", stored.c_str());
    return static_cast<int>(n);
}

int GetMatchedDevice(char *buffer, int size)
{
    if (buffer == nullptr || size <= 0) {
        LVLOG(LV_LOG_ENTRY, "No matched device.\n");
        return 0;
    }
    std::memset(buffer, 0, static_cast<size_t>(size));
    const std::string matched = lv::matchedDevice();
    // One byte is kept for the terminator, which the clearing above has already put in place. A
    // buffer of size 1 therefore always reports no device.
    const size_t n = std::min(matched.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, matched.data(), n);
    if (n == 0) {
        LVLOG(LV_LOG_ENTRY, "No matched device.\n");
        return 0;
    }
    LVLOG(LV_LOG_ENTRY, "Get matched device=%s\n", buffer);
    return static_cast<int>(n);
}

int SetLastMatchedDevice(const char *text)
{
    IdentificationState &s = state();
    std::unique_lock lock(s.mutex);
    // Cleared before the argument is checked, so a NULL or empty text erases the earlier match.
    s.lastMatched.clear();
    if (text == nullptr || text[0] == '\0') {
        lock.unlock();
        LVLOG(LV_LOG_ENTRY, "No set last matched device.\n");
        return 0;
    }
    s.lastMatched.assign(text, strnlen(text, kLastMatchedCapacity));
    const std::string stored = s.lastMatched;
    lock.unlock();
    LVLOG(LV_LOG_ALLOC, "Set last matched device=%s\n", stored.c_str());
    return static_cast<int>(stored.size());
}

int GetLastMatchedDevice(char *buffer)
{
    if (buffer == nullptr)
        return 0;
    std::memset(buffer, 0, LV_DEVICE_TEXT_SIZE);
    std::string last;
    {
        // Takes a copy under the lock; the caller's buffer is filled and the log written after
        // it's released.
        std::lock_guard lock(state().mutex);
        last = state().lastMatched;
    }
    const size_t n = std::min(last.size(), static_cast<size_t>(LV_DEVICE_TEXT_SIZE - 1));
    std::memcpy(buffer, last.data(), n);
    if (n == 0) {
        LVLOG(0x8000000C, "No last matched device.\n");
        return 0;
    }
    LVLOG(0x8000000C, "Get last matched device=%s\n", buffer);
    return static_cast<int>(n);
}

namespace lv {

void releaseIdentificationState() { g_state.release(); }

} // namespace lv
