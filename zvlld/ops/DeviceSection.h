// DeviceSection.h - a device section held for the length of a scope, and the
// item-level failure helpers the device operations share.
//
//   DeviceSection      IoLockStart on Open, IoLockEnd on scope exit
//   FailFromIo         copies the I/O object's status into the item
//   FailureResult      the result of a failed call (chosen, status, message)
#pragma once

#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/ZVObj.h"

namespace zvlld::ops {

// The item's last status after a failing device operation of `obj`.
inline long FailFromObject(CScannerManagerScannerItem &item, const ZVObj &obj)
{
    item.lLastStatus = obj.GetLastStatus();
    return ChooseFailureResult(0, item.lLastStatus, item.lLastMessage);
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
