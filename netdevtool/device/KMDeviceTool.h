// KMDeviceTool.h - the device tool of the network scanner line "RZQT01".
//
// Keeps the user's network scanners in "<deviceFileDir>/merrow_rzqt01_net.json"
// (an indented JSON array of device objects, each with the user's "Name"),
// registers a scanner after probing it over TCP, and makes one scanner
// current by writing "<deviceFileDir>/Pelo.json", the device object
// without "Name". Every operation reads the list file anew; each file is
// replaced whole through a temporary file, and a list file that is not an
// array of objects is reported as damaged and left as it is.
//
// The probe blocks the calling (GUI) thread: at most kConnectWaitMs to
// connect, kReplyWaitMs for the whole 27-byte reply (kChunkWaitMs for each
// piece of it) and kDisconnectWaitMs to close.
#pragma once

#include "device/DeviceFile.h"
#include "device/DeviceTool.h"

#include <QObject>

class QTcpSocket;

namespace netdevtool {

class KMDeviceTool : public QObject, private DeviceTool {
    Q_OBJECT

public:
    static constexpr int kConnectWaitMs = 1000;
    static constexpr int kChunkWaitMs = 100;
    static constexpr int kReplyWaitMs = 1000;
    static constexpr int kDisconnectWaitMs = 1000;

    // port: where scanners are probed and what "ScSiPort" records; tests
    // point it at a loopback peer.
    explicit KMDeviceTool(quint16 port = kScannerPort);
    ~KMDeviceTool() override;

    bool seriesOfModel(const QString &model, QString &series) override;
    bool isUsbDeviceName(const QString &saneName) override;
    bool isNetDeviceName(const QString &saneName) override;
    int listDevices(QList<DeviceEntry> &devices) override;
    int selectDevice(const QString &ip) override;
    // Probe, append to the list, make current: 0, 1, 2, 3, 5, 6 or 7.
    int addDevice(const DeviceEntry &entry) override;
    int deleteDevices(const QStringList &ips) override;
    void clearDevices() override;
    QStringList supportedModels() override;

    // The connection and teardown steps of the probe on their own.
    bool connectDevice(const QString &host, quint16 port);
    void disconnectDevice();
    // The two halves of clearDevices.
    void resetListFile();
    void removeDeviceFile();

private:
    int registerDevice(const DeviceEntry &entry);
    int probe(const QString &ip, ScannerIdentity *identity);
    bool openSocket(const QString &host, quint16 port);
    void teardown();

    QTcpSocket *socket = nullptr; // child of the tool; only during a probe
    QString listFilePath;
    QString deviceFilePath;
    quint16 scannerPort;
};

} // namespace netdevtool
