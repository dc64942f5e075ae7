// RZQT02DeviceTool.h - the device tool of the newer network line "RZQT02".
//
// Keeps that line's scanners as device lines of a SANE network
// configuration file, "<saneConfigDir>/merrow_rzqt02_net.conf":
//
//   [devices]
//   "Office" = "https://192.168.1.20:9091,MERROW RW-K12"
//
//   [options]
//   <option lines, kept as read>
//
// Every operation reads the file afresh and every change rewrites it whole
// (comments, blank lines and unknown sections are not kept). The tool
// keeps no current device, so selectDevice always answers 6.
#pragma once

#include "device/DeviceTool.h"

#include <QMap>

namespace netdevtool {

class RZQT02DeviceTool : public DeviceTool {
public:
    RZQT02DeviceTool();

    bool seriesOfModel(const QString &model, QString &series) override;
    bool isUsbDeviceName(const QString &saneName) override;
    bool isNetDeviceName(const QString &saneName) override;
    int listDevices(QList<DeviceEntry> &devices) override; // 0 or 2
    int selectDevice(const QString &ip) override;          // always 6
    int addDevice(const DeviceEntry &entry) override;      // 0, 2 or 4
    int deleteDevices(const QStringList &ips) override;    // 0 or 2
    void clearDevices() override;
    QStringList supportedModels() override;

    // One device line to an entry; missing pieces become empty texts.
    static DeviceEntry parseDeviceLine(const QString &line);
    // The device line of an entry.
    QString deviceLine(const DeviceEntry &entry) const;

private:
    bool readConfig(QStringList &devices, QStringList &options) const;
    bool writeConfig(const QStringList &devices, const QStringList &options) const;

    QString confPath;
    QMap<QString, QString> protocolPorts;
};

} // namespace netdevtool
