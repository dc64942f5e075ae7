// DeviceSection.h - a device section held for the length of a scope, and the
// item-level failure helpers the device operations share.
//
// The operations of this layer return 0 or a negated status, the value the
// exported call returns. A failing device object's status is first copied
// into the item, so the result and the item's last status agree.
//
//   DeviceSection      IoLockStart on Open, IoLockEnd on scope exit
//   ItemFailure        the item's last status (or message) as a result
//   FailFromObject     copies a device object's status into the item
//   FailFromIo         the same for the item's I/O object
#pragma once

#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/ZVObj.h"

namespace zvlld::ops {

// The result of a failure whose reason is in the item: its last status, else
// its last message, else the unknown-error code (never 0).
inline long ItemFailure(const CScannerManagerScannerItem &item)
{
    return ChooseFailureResult(0, item.lLastStatus, item.lLastMessage);
}

// The item's last status after a failing device operation of `obj`.
inline long FailFromObject(CScannerManagerScannerItem &item, const ZVObj &obj)
{
    item.lLastStatus = obj.GetLastStatus();
    return ItemFailure(item);
}

inline long FailFromIo(CScannerManagerScannerItem &item) { return FailFromObject(item, *item.pIoObject); }

class DeviceSection {
public:
    explicit DeviceSection(CScannerManagerScannerItem &item) : m_item(item) {}
    ~DeviceSection() { Close(); }
    DeviceSection(const DeviceSection &) = delete;
    DeviceSection &operator=(const DeviceSection &) = delete;

    // Opens the section; on failure the I/O status becomes the item's last
    // status and the call's result is returned through `rc`.
    bool Open(long *rc)
    {
        if (m_open)
            return true;
        if (!m_item.pIoObject) {
            *rc = -UVAR_NOT_FOUND_SCANNER;
            return false;
        }
        if (!m_item.pIoObject->IoLockStart()) {
            *rc = FailFromIo(m_item);
            return false;
        }
        m_open = true;
        return true;
    }
    void Close()
    {
        if (m_open)
            m_item.pIoObject->IoLockEnd();
        m_open = false;
    }

private:
    CScannerManagerScannerItem &m_item;
    bool m_open = false;
};

} // namespace zvlld::ops
