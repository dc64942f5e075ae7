// RZSeriesDeviceTool.h - the device tool the window holds: a facade over
// one KMDeviceTool that adds the model check and folds some results.
#pragma once

#include "device/KMDeviceTool.h"

namespace netdevtool {

class RZSeriesDeviceTool : private DeviceTool {
public:
    explicit RZSeriesDeviceTool(quint16 port = kScannerPort, const ProbeWaits &waits = {});

    bool seriesOfModel(const QString &model, QString &series) override;
    bool isUsbDeviceName(const QString &saneName) override;
    bool isNetDeviceName(const QString &saneName) override; // always false
    int listDevices(QList<DeviceEntry> &devices) override;  // always 0
    int selectDevice(const QString &ip) override;           // 0 or 6
    int addDevice(const DeviceEntry &entry) override;       // 8 for a foreign model
    int deleteDevices(const QStringList &ips) override;     // always 0
    void clearDevices() override;
    QStringList supportedModels() override;

private:
    KMDeviceTool tool;
};

} // namespace netdevtool
