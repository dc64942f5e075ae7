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
// The probe blocks the calling (GUI) thread for at most the waits of its
// ProbeWaits: to connect, for the whole 27-byte reply (and for each piece
// of it) and to close.
#pragma once

#include "device/DeviceFile.h"
#include "device/DeviceTool.h"

#include <QObject>

class QTcpSocket;

namespace netdevtool {

// How long the probe waits at each step. The defaults are the tool's; tests
// lengthen the waits their verdict must not hang on (a peer descheduled for
// a moment is not a silent scanner).
struct ProbeWaits {
    int connectMs = 1000;
    int chunkMs = 100;  // for each piece of the reply
    int replyMs = 1000; // for the whole reply
    int disconnectMs = 1000;
};

// What ended the last probe, so that tests can tell one wait from another
// without timing the probe.
enum class ProbeEnd {
    None,         // no probe yet
    NoConnection, // refused, unreachable, or the connection wait ran out
    ChunkWait,    // no piece of the reply within the chunk wait
    ReplyWait,    // the reply was not whole within the reply wait
    ReadError,    // the read failed or the scanner closed the connection
    Reply,        // 27 bytes received (valid or not)
};

class KMDeviceTool : public QObject, private DeviceTool {
    Q_OBJECT

public:
    // port: where scanners are probed and what "ScSiPort" records; tests
    // point it at a loopback peer.
    explicit KMDeviceTool(quint16 port = kScannerPort, const ProbeWaits &waits = {});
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

    ProbeEnd lastProbeEnd() const { return probeEnd; }

private:
    int registerDevice(const DeviceEntry &entry);
    int probe(const QString &ip, ScannerIdentity *identity);
    // Fills reply (kProbeReplyLength bytes) from the open socket.
    ProbeEnd receiveReply(QByteArray &reply);
    bool openSocket(const QString &host, quint16 port);
    void teardown();

    QTcpSocket *socket = nullptr; // child of the tool; only during a probe
    QString listFilePath;
    QString deviceFilePath;
    quint16 scannerPort;
    ProbeWaits waits;
    ProbeEnd probeEnd = ProbeEnd::None;
};

} // namespace netdevtool
