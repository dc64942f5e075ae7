// CScannerManager.h - every device the driver knows, and the device handles.
//
// The manager's constructor enumerates the devices once: each registered I/O
// back end lists what it finds, the build's device table picks the devices
// it drives, and each accepted device gets an item (with its I/O object and
// model object) and a handle. Handles are the smallest free numbers from 1
// to 127, so with one matching device its handle is 1. Devices connected
// later are seen only by the next manager.
//
//   CScannerManager                 the manager
//   ZvDrvDeviceHandleMapNode        one handle of the map
//   AddInIPAddressList, DeleteIPAddressList   ids of TCP/IP devices opened
#pragma once

#include "manager/CScannerManagerScannerItem.h"
#include "support/ZVDrvThreadType.h"

#include "zvlld/zvapi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvlld {

struct ZvDrvDeviceHandleMapNode {
    static constexpr std::size_t kNameSize = 256;
    char DeviceName[kNameSize] = {};    // the device's id string
    char AlternateName[kNameSize] = {}; // empty in this driver
    uint32_t Handle = 0;
    CScannerManagerScannerItem *Item = nullptr;
};

class CScannerManager {
public:
    static constexpr uint32_t kMaxHandles = 127;

    // Enumerates the devices (RefreshItemList).
    CScannerManager();
    ~CScannerManager();
    CScannerManager(const CScannerManager &) = delete;
    CScannerManager &operator=(const CScannerManager &) = delete;

    // The list lock; only ZVInitializeDevice takes it.
    void LockListOperate();
    void UnlockListOperate();

    /*
     * RefreshItemList()
     *   Drops every item, then asks each back end of IoObjects() for its
     *   devices; the first device-table row that accepts a device gives its
     *   model object; a device with both objects gets an item and a handle.
     */
    void RefreshItemList();

    /*
     * AddItem()
     *   Takes ownership of both objects (they are destroyed when no item can
     *   be made).
     *   Return: the new item, or null
     */
    CScannerManagerScannerItem *AddItem(std::unique_ptr<IoObject> io, std::unique_ptr<CScanner> model,
                                        const ZvDrvDeviceInformation *info);
    void DeleteItem(CScannerManagerScannerItem *item);
    void DeleteAllItem();

    // Writes the id string of the item holding these objects (256 bytes).
    void FillDeviceName(const IoObject *io, const CScanner *model, char *name);

    /*
     * AddInDeviceHandleMap()
     *   Appends a copy of the node with the smallest free handle (1..127).
     *   Return: the handle, or 0 when every handle is in use or the node
     *           cannot be made (nothing is added then)
     */
    uint32_t AddInDeviceHandleMap(const ZvDrvDeviceHandleMapNode &node);
    void DeleteDeviceHandleMap();
    // Unlinks the handle's node and deletes its item; unknown handles are ignored.
    void RemoveFromDeviceHandleMap(uint32_t handle);

    CScannerManagerScannerItem *GetTargetScannerItem(uint32_t handle) const;

    /*
     * FindDeviceHandle()
     *   Input:  id      null: the first device
     *   Output: handle  the device whose name or alternate name equals the
     *                   id ignoring case; an id ending in ":" (an empty
     *                   serial) also finds the device named without it
     *   Return: false with an empty map or no such device
     */
    bool FindDeviceHandle(const char *id, uint32_t *handle) const;

    /*
     * GetDeviceInformationArray()
     *   Input:  *list   null: a new list from the client buffer registry;
     *                   otherwise the caller's list, refilled in place
     *   Output: count   nodes filled
     *   Return: 0, or -UVAR_ALLOCATE_MEMORY_FAILED when a buffer could not be allocated (count 0,
     *           the buffers allocated so far returned to the registry)
     *   Notes:
     *     (1) A refill writes only into the nodes the caller's list links,
     *         with the buffer sizes of a list this function made, and counts
     *         only those.
     */
    int64_t GetDeviceInformationArray(DEVLIST **list, int64_t *count);
    // Returns a list made by GetDeviceInformationArray to the registry.
    void DestroyDeviceList(DEVLIST *list);

    // The handles of the devices with started pages in an unfinished job
    // (the driver stops those jobs and devices when it ends).
    std::vector<uint32_t> HandlesWithStartedPages() const;

    uint32_t ItemCount() const { return static_cast<uint32_t>(m_items.size()); }
    std::vector<uint32_t> Handles() const;

    static uint16_t GetCtrlID() { return CtrlID; }
    static void SetCtrlID(uint16_t id) { CtrlID = id; }

private:
    std::mutex m_listLock;
    std::vector<std::unique_ptr<CScannerManagerScannerItem>> m_items; // list order
    std::vector<std::unique_ptr<ZvDrvDeviceHandleMapNode>> m_map;     // map order
    std::array<uint32_t, kMaxHandles + 1> m_handleInUse{};            // index = handle; 0 unused

    static inline uint16_t CtrlID = 0;
};

// TCP/IP ids seen by ZVInitializeDevice (each at most 255 characters; a
// longer one is not kept). An id equal, ignoring case, to a kept one is not
// added again.
void AddInIPAddressList(const char *id);
void DeleteIPAddressList();
std::vector<std::string> IPAddressList();

} // namespace zvlld
