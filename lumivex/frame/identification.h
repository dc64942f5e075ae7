/*
 * identification.h - which scanner the library serves.
 *
 *   MatchDeviceAtStartup  identification run of every initialisation
 *   DeviceMatch           by device string, else by enumerating USB
 *   Set/GetMatchedDevice, Set/GetLastMatchedDevice  the two stores
 *   lv::setUsbEnumerator  replaces the USB listing (tests)
 *
 * The result is the 8-character section key of the scanner in the
 * settings file: product ID then vendor ID, four upper-case hexadecimal
 * digits each. The stores are never cleared, so an earlier
 * identification stays in force when a later one finds nothing.
 */
#ifndef LUMIVEX_FRAME_IDENTIFICATION_H
#define LUMIVEX_FRAME_IDENTIFICATION_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/* Priority of the identification run of InitializeLibEx2. */
inline constexpr int LV_MATCH_PRIORITY_STARTUP = 64;
/* Capacity callers pass to GetMatchedDevice and GetLastMatchedDevice. */
inline constexpr int LV_DEVICE_TEXT_SIZE = 24;

void MatchDeviceAtStartup(const char *deviceString, int priority);
/* deviceString: "vid_%04X&pid_%04X" or NULL. Answers -1 (not used). */
long DeviceMatch(const char *deviceString);
/* Stores at most min(strlen, maxLength, 24) characters when priority is
 * not below the stored one; NULL text, maxLength <= 0 or a negative
 * priority clear the store. Answers the characters stored. */
int SetMatchedDevice(const char *text, int maxLength, int priority);
/* Copies at most size - 1 characters and terminates; answers the count. */
int GetMatchedDevice(char *buffer, int size);
int SetLastMatchedDevice(const char *text);
/* buffer holds LV_DEVICE_TEXT_SIZE bytes. */
int GetLastMatchedDevice(char *buffer);

namespace lv {

struct UsbId {
    uint16_t vendor;
    uint16_t product;
};

/* Lists the USB devices in the bus's order. */
using UsbEnumerator = std::function<std::vector<UsbId>()>;

/* The libusb listing; an empty list when no context can be created. */
std::vector<UsbId> enumerateUsbDevices();
/* Replaces the listing; an empty function restores libusb. */
void setUsbEnumerator(UsbEnumerator enumerator);
/* Section key of a scanner: product then vendor ID, 8 hex digits. */
std::string sectionKey(uint16_t vendor, uint16_t product);
/* The matched device (may be empty). */
std::string matchedDevice();

/* Frees the identification's state; the unload hook. */
void releaseIdentificationState();

} // namespace lv

#endif /* LUMIVEX_FRAME_IDENTIFICATION_H */
