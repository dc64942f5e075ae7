// DeviceAbility.h - the device ability record a client reads with
// ZVGetDeviceAbility, built from the model object's inquiry data.
//
//   FillDeviceAbility                   every field but the five texts
//   Inquiry2ToScannerDeviceAbility200   the whole record, with its texts, in
//                                       client buffers, for a model and port
//                                       texts (for a scanner item:
//                                       device/ScannerItemAccess.h)
//   DeleteDeviceAbilityDataBuffer       gives such a record back
#pragma once

#include "device/CScanner.h"
#include "support/CLLDMemoryManager.h"

#include "zvlld/zvability.h"

#include <cstdint>
#include <string_view>

namespace zvlld {

/*
 * FillDeviceAbility()
 *   Input:  scanner  the model object (inquiry data, extended ability table,
 *                    feature map)
 *   Output: out      every field except the five text pointers, which are
 *                    left as they are; everything else is zeroed first
 *   Notes:
 *     (1) The extended ability table is used only when inquiry byte 125 has
 *         bit 0x80; otherwise its bytes count as 0.
 *     (2) Lists and the long-page index byte are read at device offsets only
 *         when they lie inside the received inquiry bytes; otherwise they
 *         read as absent (count 0, index 0).
 */
void FillDeviceAbility(const CScanner &scanner, DEVICEABILITY_VER200 &out);

/*
 * Inquiry2ToScannerDeviceAbility200()
 *   Input:  scanner      the model object of the device
 *           portType     the I/O object's port type text ("usb", "virtual", ...)
 *           portAddress  the I/O object's port address text
 *           registry     the client buffer registry
 *   In/out: record       *record null: a new record with five text buffers of
 *                        ZV_ABILITY_TEXT_SIZE bytes is allocated from the
 *                        registry and stored through it; otherwise the
 *                        caller's record (one built earlier by this
 *                        function) is rebuilt, its text pointers kept
 *   Return: 0, or -UVAR_ALLOCATE_MEMORY_FAILED when a buffer cannot be allocated (the buffers this
 *           call allocated go back; a caller's record is left as it is)
 *   Notes:
 *     (1) Vendor, model and firmware texts sit at device offsets in the
 *         inquiry data; an offset outside the received bytes gives "".
 *     (2) Texts are cut to ZV_ABILITY_TEXT_SIZE - 1 characters, also when
 *         they go into the buffers of a record passed back.
 *     (3) On a model with feature 35 a USB device reports "USB" as port type
 *         and address, a virtual one "virtual" and "USB".
 */
int32_t Inquiry2ToScannerDeviceAbility200(const CScanner &scanner, std::string_view portType,
                                          std::string_view portAddress, CLLDMemoryManager &registry,
                                          DEVICEABILITY_VER200 **record);

// Gives a record built by Inquiry2ToScannerDeviceAbility200 and its texts
// back to the registry; null is ignored, texts only for version 200.
void DeleteDeviceAbilityDataBuffer(CLLDMemoryManager &registry, DEVICEABILITY_VER200 *record);

} // namespace zvlld
