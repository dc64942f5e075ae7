// CScannerManager.cpp - device enumeration, items, handles and device lists.
#include "manager/CScannerManager.h"

#include "device/CScanner.h"
#include "io/IoObject.h"
#include "manager/CDeviceDescription.h"
#include "io/IoBackendTable.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace zvlld {

// The back ends are queried during construction, so the build's table must be registered before a
// manager is made; with the empty table no device gets an item.
CScannerManager::CScannerManager() { RefreshItemList(); }

CScannerManager::~CScannerManager() { DeleteAllItem(); }

// This is a plain std::mutex: the thread that locks it must also unlock it and must not lock it
// twice. The manager's other methods do not take it, so keeping concurrent calls apart is up to
// the caller.
void CScannerManager::LockListOperate() { m_listLock.lock(); }
void CScannerManager::UnlockListOperate() { m_listLock.unlock(); }

// The item is filled before it joins the list. The returned pointer survives later growth of the
// vector, which moves the owning pointers and not the items; it ends with DeleteItem or
// DeleteAllItem.
CScannerManagerScannerItem *CScannerManager::AddItem(std::unique_ptr<IoObject> io, std::unique_ptr<CScanner> model,
                                                     const ZvDrvDeviceInformation *info)
{
    std::unique_ptr<CScannerManagerScannerItem> item(new (std::nothrow) CScannerManagerScannerItem);
    if (!item)
        return nullptr;
    if (info)
        item->DeviceInformation = *info;
    item->pIoObject = std::move(io);
    item->pScanner = std::move(model);
    try {
        // If the vector cannot grow, item has not been moved from, so the return destroys it
        // together with both objects.
        m_items.push_back(std::move(item));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return m_items.back().get();
}

// Compares addresses, so a pointer that is not in the list is ignored. A map node pointing at the
// item is left alone; the caller must unlink it first, as RemoveFromDeviceHandleMap does.
void CScannerManager::DeleteItem(CScannerManagerScannerItem *item)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->get() == item) {
            m_items.erase(it);
            return;
        }
    }
}

void CScannerManager::DeleteAllItem()
{
    // Map nodes hold plain pointers to these items, so both lists must be emptied together. This
    // also frees the handle numbers, and the next device gets 1 again.
    m_items.clear();
    DeleteDeviceHandleMap();
}

// Takes each found device through one path: match a row, create the I/O object and the model, add
// the item, name it, give it a handle. Handles and item pointers from before the call are void; an
// old number may now stand for another device.
void CScannerManager::RefreshItemList()
{
    DeleteAllItem();
    for (const IoBackendEntry &backend : IoObjects()) {
        ZvDrvDeviceInformation *list = nullptr;
        uint32_t count = 0;
        // A back end that fails or gives no list counts as having no devices. A list it handed out
        // in spite of failing is still owned by found and released.
        if (!backend.GetDeviceList(&list, &count) || !list)
            count = 0;
        // The array is released with delete[], so a back end must allocate it with new[].
        std::unique_ptr<ZvDrvDeviceInformation[]> found(list);
        for (uint32_t i = 0; i < count; ++i) {
            ZvDrvDeviceInformation &info = found[i];
            for (const CDeviceDescription *row = GetDeviceConfigurationArray();
                 row->InterfaceType() != ZV_INTERFACE_NONE; ++row) {
                if (!row->CheckMatch(&info))
                    continue;
                std::unique_ptr<IoObject> io(backend.Create(&info));
                std::unique_ptr<CScanner> model;
                // A row without a factory, or a factory that runs out of memory, leaves model
                // null, and the device then gets no item.
                if (row->Factory()) {
                    try {
                        model.reset(row->Factory()());
                    } catch (const std::bad_alloc &) {
                        model.reset();
                    }
                }
                if (io && model) {
                    CScannerManagerScannerItem *item = AddItem(std::move(io), std::move(model), &info);
                    if (item) {
                        ZvDrvDeviceHandleMapNode node;
                        // AddItem has to come first: FillDeviceName finds the device record by
                        // looking up this pair of objects in m_items.
                        FillDeviceName(item->pIoObject.get(), item->pScanner.get(), node.DeviceName);
                        node.Item = item;
                        // A device that gets no handle cannot be reached: drop it.
                        if (AddInDeviceHandleMap(node) == 0)
                            DeleteItem(item);
                    }
                }
                break; // later rows are not tried for this device
            }
        }
    }
}

// Looks the item up by the addresses of its objects, lets CDeviceDescription write the id into the
// item's own record, then copies it out. The caller's buffer must hold 256 bytes; it stays all
// zeros when no item matches.
void CScannerManager::FillDeviceName(const IoObject *io, const CScanner *model, char *name)
{
    std::memset(name, 0, ZvDrvDeviceHandleMapNode::kNameSize);
    for (const auto &item : m_items) {
        if (item->pIoObject.get() == io && item->pScanner.get() == model) {
            const std::size_t n = CDeviceDescription::FillDeviceName(&item->DeviceInformation);
            std::memcpy(name, item->DeviceInformation.szDeviceName,
                        std::min<std::size_t>(n, ZvDrvDeviceHandleMapNode::kNameSize - 1));
            return;
        }
    }
}

// The search starts at 1 because 0 reports failure. With handles 1, 2 and 3 in use and 2 removed,
// the next device gets 2, but its node goes to the end, so the map order becomes 1, 3, 2.
uint32_t CScannerManager::AddInDeviceHandleMap(const ZvDrvDeviceHandleMapNode &node)
{
    uint32_t handle = 0;
    for (uint32_t h = 1; h <= kMaxHandles; ++h) {
        if (!m_handleInUse[h]) {
            handle = h;
            break;
        }
    }
    if (handle == 0)
        return 0;
    std::unique_ptr<ZvDrvDeviceHandleMapNode> copy(new (std::nothrow) ZvDrvDeviceHandleMapNode(node));
    if (!copy)
        return 0;
    copy->Handle = handle;
    try {
        m_map.push_back(std::move(copy));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    // Marked only once the node is in the map, so a failed add does not use up a number.
    m_handleInUse[handle] = 1;
    return handle;
}

void CScannerManager::DeleteDeviceHandleMap()
{
    m_map.clear();
    m_handleInUse.fill(0);
}

void CScannerManager::RemoveFromDeviceHandleMap(uint32_t handle)
{
    for (auto it = m_map.begin(); it != m_map.end(); ++it) {
        if ((*it)->Handle == handle) {
            // Read before the erase, which destroys the node holding this pointer.
            CScannerManagerScannerItem *item = (*it)->Item;
            m_map.erase(it);
            DeleteItem(item);
            // m_handleInUse has entries 0 to 127, so the index is checked before the write.
            if (handle <= kMaxHandles)
                m_handleInUse[handle] = 0;
            return;
        }
    }
}

// An unknown handle, 0 included, gives null. The manager keeps ownership, so the pointer must not
// be used after the item is deleted.
CScannerManagerScannerItem *CScannerManager::GetTargetScannerItem(uint32_t handle) const
{
    for (const auto &node : m_map) {
        if (node->Handle == handle)
            return node->Item;
    }
    return nullptr;
}

// The order is that of the map, which is not numeric once a freed number has been given out again.
std::vector<uint32_t> CScannerManager::Handles() const
{
    std::vector<uint32_t> handles;
    for (const auto &node : m_map)
        handles.push_back(node->Handle);
    return handles;
}

// Writes *handle only when a device is found; otherwise the caller's value stays as it was.
bool CScannerManager::FindDeviceHandle(const char *id, uint32_t *handle) const
{
    bool found = false;
    if (!m_map.empty()) {
        if (!id) {
            *handle = m_map.front()->Handle;
            found = true;
        } else {
            // An id with an empty serial field ("usb:0x3A5D:0x0101:") names
            // the device without a serial as well.
            std::string bare(id, strnlen(id, ZvDrvDeviceHandleMapNode::kNameSize));
            const bool emptyLastField = !bare.empty() && bare.back() == ':';
            if (emptyLastField)
                bare.pop_back();
            // The id as given is tried on the whole map before the shortened one.
            // "usb:0x3A5D:0x0101:" fails the first pass, since stored names carry no empty serial
            // field, and the second pass looks for "usb:0x3A5D:0x0101".
            for (int pass = 0; pass < (emptyLastField ? 2 : 1) && !found; ++pass) {
                const char *want = pass == 0 ? id : bare.c_str();
                for (const auto &node : m_map) {
                    // An empty alternate name names nothing.
                    if (strcasecmp(node->DeviceName, want) == 0 ||
                        (node->AlternateName[0] != '\0' && strcasecmp(node->AlternateName, want) == 0)) {
                        *handle = node->Handle;
                        found = true;
                        break;
                    }
                }
            }
        }
    }
    DbgPrintf(2, "FindDeviceHandle ret=%d", found ? 1 : 0);
    return found;
}

namespace {

// The names are the prefixes that CDeviceDescription::FillDeviceName writes, which is why FireWire
// is reported as "scsi".
const char *InterfaceName(uint32_t type)
{
    switch (type) {
    case ZV_INTERFACE_USB: return "usb";
    case ZV_INTERFACE_SCSI:
    case ZV_INTERFACE_FIREWIRE: return "scsi";
    case ZV_INTERFACE_DUALUSB: return "dualusb";
    case ZV_INTERFACE_TCPIP: return "tcpip";
    case ZV_INTERFACE_VIRTUALUSB: return "virtual";
    default: return "???";
    }
}

void CopyField(char *out, std::size_t size, const char *text, std::size_t textSize)
{
    // A node of the caller's list may lack a buffer; that field is then skipped. The text may fill
    // textSize without a NUL, but size must be at least 1, or size - 1 would wrap around.
    if (!out)
        return;
    const std::size_t n = std::min(strnlen(text, textSize), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Writes one item into one node's buffers (sizes as a new list has them).
void FillNode(DEVNODE *node, CScannerManagerScannerItem &item)
{
    ZvDrvDeviceInformation &info = item.DeviceInformation;
    char name[CDeviceDescription::kDeviceNameSize];
    // The id is built in a copy, so listing devices leaves the item's own record unchanged.
    ZvDrvDeviceInformation copy = info;
    CDeviceDescription::FillDeviceName(&copy);
    std::memcpy(name, copy.szDeviceName, sizeof name);
    name[sizeof name - 1] = '\0';
    CopyField(node->DeviceName, ZV_DEVNODE_NAME_SIZE, name, sizeof name);
    CopyField(node->VendorName, ZV_DEVNODE_VENDOR_SIZE, info.szVendorName, sizeof info.szVendorName);
    CopyField(node->ModelName, ZV_DEVNODE_MODEL_SIZE, info.szModelName, sizeof info.szModelName);
    CopyField(node->SerialNumber, ZV_DEVNODE_SERIAL_SIZE, info.szSerialNumber, sizeof info.szSerialNumber);
    const char *iface = InterfaceName(info.dwInterfaceType);
    CopyField(node->Interface, ZV_DEVNODE_INTERFACE_SIZE, iface, std::strlen(iface) + 1);
    node->VID = info.Identifiers.usb.VID;
    node->PID = info.Identifiers.usb.PID;
    node->Address = nullptr;
}

void LogNode(int index, const DEVNODE *node)
{
    // Nodes in a refilled list can have null buffers, and a null pointer for %s is undefined
    // behaviour.
    auto text = [](const char *s) { return s ? s : ""; };
    DbgPrintf(2, "******* Node %d", index);
    DbgPrintf(2, " DeviceName = %s", text(node->DeviceName));
    DbgPrintf(2, " VendorName = %s", text(node->VendorName));
    DbgPrintf(2, " ModelName = %s", text(node->ModelName));
    DbgPrintf(2, " SerialNumber = %s", text(node->SerialNumber));
    DbgPrintf(2, " Interface = %s", text(node->Interface));
    DbgPrintf(2, " VID = 0x%04X", node->VID);
    DbgPrintf(2, " PID = 0x%04X", node->PID);
    DbgPrintf(2, " Address = %s", "");
}

} // namespace

// A non-null *list is refilled; a null one is replaced by a new list made of one block for the
// head, one for all nodes and five text buffers per node, so three devices take 1 + 1 + 15 = 17
// allocations.
int64_t CScannerManager::GetDeviceInformationArray(DEVLIST **list, int64_t *count)
{
    *count = 0;
    if (*list) {
        DEVLIST *head = *list;
        head->Version = ZV_RECORD_VERSION;
        int64_t filled = 0;
        DEVNODE *node = head->Device;
        for (const auto &item : m_items) {
            // The refill ends with the shorter side. Five items and three nodes give count 3; two
            // items and three nodes give count 2, and the third node keeps its old contents.
            if (!node)
                break;
            FillNode(node, *item);
            LogNode(static_cast<int>(filled), node);
            ++filled;
            node = node->next;
        }
        *count = filled;
        DbgPrintf(2, "TotalDevice = %d", static_cast<int>(filled));
        return 0;
    }

    CLLDMemoryManager &registry = ClientBufferRegistry();
    std::vector<void *> allocated;
    // Returns whatever has been allocated so far, so each caller can bail out without knowing how
    // far it got. *list is still null then, as it is assigned just before the successful returns.
    auto fail = [&](const char *what) -> int64_t {
        DbgPrintf(1, "memory allocation failed : %s", what);
        for (void *p : allocated)
            registry.DeleteMem(p);
        *count = 0;
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    };
    // Records each block for fail. The zeros keep a node's pointers null until they are assigned.
    auto newZeroed = [&](std::size_t size) -> void * {
        void *p = registry.NewMem(size);
        if (p) {
            std::memset(p, 0, size);
            allocated.push_back(p);
        }
        return p;
    };

    auto *head = static_cast<DEVLIST *>(newZeroed(sizeof(DEVLIST)));
    if (!head)
        return fail("DEVLIST");
    head->Version = ZV_RECORD_VERSION;
    head->Device = nullptr;
    // With no items the caller still receives a head, with a null Device, and must hand it to
    // DestroyDeviceList like a full list.
    if (m_items.empty()) {
        *list = head;
        DbgPrintf(2, "TotalDevice = %d", 0);
        return 0;
    }
    auto *nodes = static_cast<DEVNODE *>(newZeroed(sizeof(DEVNODE) * m_items.size()));
    if (!nodes)
        return fail("DEVNODE");
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        DEVNODE *node = &nodes[i];
        node->DeviceName = static_cast<char *>(newZeroed(ZV_DEVNODE_NAME_SIZE));
        node->VendorName = static_cast<char *>(newZeroed(ZV_DEVNODE_VENDOR_SIZE));
        node->ModelName = static_cast<char *>(newZeroed(ZV_DEVNODE_MODEL_SIZE));
        node->SerialNumber = static_cast<char *>(newZeroed(ZV_DEVNODE_SERIAL_SIZE));
        node->Interface = static_cast<char *>(newZeroed(ZV_DEVNODE_INTERFACE_SIZE));
        // One test after all five requests is enough, because fail also releases the ones that
        // succeeded.
        if (!node->DeviceName || !node->VendorName || !node->ModelName || !node->SerialNumber || !node->Interface)
            return fail("DEVNODE buffers");
        FillNode(node, *m_items[i]);
        node->next = i + 1 < m_items.size() ? &nodes[i + 1] : nullptr;
        LogNode(static_cast<int>(i), node);
    }
    head->Device = nodes;
    *list = head;
    *count = static_cast<int64_t>(m_items.size());
    DbgPrintf(2, "TotalDevice = %d", static_cast<int>(m_items.size()));
    return 0;
}

// list->Device must still point at the first node, since that address stands for the block holding
// all the nodes.
void CScannerManager::DestroyDeviceList(DEVLIST *list)
{
    if (!list)
        return;
    CLLDMemoryManager &registry = ClientBufferRegistry();
    DEVNODE *nodes = list->Device;
    for (DEVNODE *node = nodes; node; node = node->next) {
        registry.DeleteMem(node->DeviceName);
        registry.DeleteMem(node->VendorName);
        registry.DeleteMem(node->ModelName);
        registry.DeleteMem(node->SerialNumber);
        registry.DeleteMem(node->Interface);
    }
    // The nodes are one block, so they are released once, after the loop has read the last next
    // link.
    registry.DeleteMem(nodes);
    registry.DeleteMem(list);
}

// The result is a separate vector, so the caller can remove devices from the map while walking it.
std::vector<uint32_t> CScannerManager::HandlesWithStartedPages() const
{
    std::vector<uint32_t> open;
    for (const auto &node : m_map) {
        if (node->Item && node->Item->JobState.dwPageCounter != 0)
            open.push_back(node->Handle);
    }
    return open;
}

// ---- TCP/IP id list

namespace {

// Guards g_ipList and is independent of the manager's list lock. The ids are shared by the whole
// process and outlive a single manager.
std::mutex g_ipLock;
std::vector<std::string> g_ipList;

} // namespace

void AddInIPAddressList(const char *id)
{
    if (!IsAcceptableDeviceId(id))
        return;
    // One lock covers both the search and the append, so two threads bringing the same id cannot
    // both add it.
    std::lock_guard<std::mutex> lock(g_ipLock);
    for (const std::string &kept : g_ipList) {
        if (strcasecmp(kept.c_str(), id) == 0)
            return;
    }
    // Running out of memory leaves the id out of the list, and the caller is not told.
    try {
        g_ipList.emplace_back(id);
    } catch (const std::bad_alloc &) {
    }
}

void DeleteIPAddressList()
{
    std::lock_guard<std::mutex> lock(g_ipLock);
    g_ipList.clear();
}

std::vector<std::string> IPAddressList()
{
    // The copy is complete before the lock is released, so the caller can read it without locking.
    std::lock_guard<std::mutex> lock(g_ipLock);
    return g_ipList;
}

} // namespace zvlld
