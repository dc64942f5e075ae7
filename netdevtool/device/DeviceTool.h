// DeviceTool.h - the interface through which the window does device work.
//
// Every operation answers with a result code (below); nothing is shown or
// logged here, the window turns codes into messages.
#pragma once

#include "device/DeviceEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace netdevtool {

// Result codes shared by the device tools and the window's message table.
enum DeviceResult : int {
    kResultOk = 0,
    kResultNoIdentity = 1,       // the device did not send a valid identity
    kResultFileError = 2,        // a file or its folder cannot be opened, created or written
    kResultFileDamaged = 3,      // a file does not hold what the tool expects
    kResultIpExists = 4,         // a device with this address is configured
    kResultNoConnection = 5,     // no connection to the device
    kResultNotListed = 6,        // the device to be made current is not listed
    kResultSeriesListed = 7,     // the list already holds a device of this series
    kResultModelUnsupported = 8, // the model does not belong to the tool
};

class DeviceTool {
public:
    virtual bool seriesOfModel(const QString &model, QString &series) = 0;
    virtual bool isUsbDeviceName(const QString &saneName) = 0;
    virtual bool isNetDeviceName(const QString &saneName) = 0;
    // Appends to devices; the list is not emptied first.
    virtual int listDevices(QList<DeviceEntry> &devices) = 0;
    virtual int selectDevice(const QString &ip) = 0;
    virtual int addDevice(const DeviceEntry &entry) = 0;
    virtual int deleteDevices(const QStringList &ips) = 0;
    virtual void clearDevices() = 0;
    virtual QStringList supportedModels() = 0;
    virtual ~DeviceTool() = default;

protected:
    QStringList models; // the model display names the tool serves
};

} // namespace netdevtool
