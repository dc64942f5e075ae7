// KMDeviceTool.cpp - the list file, Pelo.json and the scanner probe.
#include "device/KMDeviceTool.h"

#include "device/Paths.h"
#include "device/ProbeReply.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

namespace netdevtool {

namespace {

// Keeps a JSON list of configured scanners and copies the selected one into a second file,
// Pelo.json. Adding a device probes it over TCP, stores its identity in the list and then selects
// it. The list operations read the file anew on each call, so no device data is cached in the
// object. The probe works on one socket member, which openSocket creates and teardown deletes, and
// records in probeEnd how it ended.
const QString kSeries = QStringLiteral("RZQT01");
const QString kName = QStringLiteral("Name");
const QString kIpAddr = QStringLiteral("IpAddr");

QString textMember(const QJsonObject &object, const QString &key)
{
    return object.value(key).toString(); // missing or not a string: empty
}

int resultOf(ListRead read)
{
    // Missing counts as a file error here, so a caller for whom an absent list is normal must
    // handle it before calling.
    switch (read) {
    case ListRead::Ok: return kResultOk;
    case ListRead::Damaged: return kResultFileDamaged;
    case ListRead::Missing:
    case ListRead::Unreadable: break;
    }
    return kResultFileError;
}

} // namespace

KMDeviceTool::KMDeviceTool(quint16 port, const ProbeWaits &waits) : scannerPort(port), waits(waits)
{
    const QString dir = deviceFileDir();
    // With no folder both paths stay empty instead of becoming "/Pelo.json" at the root;
    // readListFile then answers Unreadable and replaceFile false, which callers report as
    // kResultFileError.
    if (!dir.isEmpty()) {
        listFilePath = dir + QStringLiteral("/merrow_rzqt01_net.json");
        deviceFilePath = dir + QStringLiteral("/Pelo.json");
    }
    models =
        QStringList{QStringLiteral("MERROW RZ-L68"), QStringLiteral("MERROW RZ-L67"), QStringLiteral("MERROW RZ-L66"),
                    QStringLiteral("MERROW RZ-L64"), QStringLiteral("MERROW RZ-N63"), QStringLiteral("MERROW RZ-L61")};
}

KMDeviceTool::~KMDeviceTool() { disconnect(); }

bool KMDeviceTool::seriesOfModel(const QString &model, QString &series)
{
    series = kSeries;
    // The whole display name is compared, ignoring case: "merrow rz-l68" is found, "RZ-L68" is
    // not. The series is set either way.
    return models.contains(model, Qt::CaseInsensitive);
}

bool KMDeviceTool::isUsbDeviceName(const QString &saneName) { return saneName.contains(QLatin1String("libusb")); }

bool KMDeviceTool::isNetDeviceName(const QString &saneName) { return saneName.contains(QLatin1String("netscan")); }

int KMDeviceTool::listDevices(QList<DeviceEntry> &devices)
{
    QJsonArray array;
    const ListRead read = readListFile(listFilePath, &array);
    // An absent list simply means that no device is configured yet, so devices is left as it came.
    if (read == ListRead::Missing)
        return kResultOk;
    if (read != ListRead::Ok)
        return resultOf(read);
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        devices.append(DeviceEntry{textMember(o, kName), textMember(o, QStringLiteral("ProductName")),
                                   textMember(o, kIpAddr), QString()});
    }
    return kResultOk;
}

int KMDeviceTool::selectDevice(const QString &ip)
{
    QJsonArray array;
    const ListRead read = readListFile(listFilePath, &array);
    if (read != ListRead::Ok)
        return resultOf(read);
    // The last matching device wins.
    QJsonObject chosen;
    bool found = false;
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        if (textMember(o, kIpAddr) == ip) {
            chosen = o;
            found = true;
        }
    }
    if (!found)
        return kResultNotListed;
    // The user's display name belongs to the list only; the other members go to Pelo.json
    // unchanged.
    chosen.remove(kName);
    return replaceFile(deviceFilePath, indentedJson(QJsonDocument(chosen))) ? kResultOk : kResultFileError;
}

int KMDeviceTool::addDevice(const DeviceEntry &entry)
{
    const int registered = registerDevice(entry);
    if (registered != kResultOk)
        return registered;
    // selectDevice looks the address up in the list on disk, so registration has to be written
    // first.
    return selectDevice(entry.ip);
}

int KMDeviceTool::registerDevice(const DeviceEntry &entry)
{
    // The scanner is asked first: nothing is written for a device that
    // does not answer with a valid identity.
    ScannerIdentity identity;
    const int probed = probe(entry.ip, &identity);
    if (probed != kResultOk)
        return probed;

    QJsonArray array;
    ListRead read = readListFile(listFilePath, &array);
    if (read == ListRead::Missing) {
        if (!replaceFile(listFilePath, QByteArrayLiteral("[]")))
            return kResultFileError;
        read = readListFile(listFilePath, &array);
    }
    if (read != ListRead::Ok)
        return resultOf(read);
    // Any entry blocks the new one, whatever its address, so a listed device must be deleted
    // before another can be added.
    if (!array.isEmpty())
        return kResultSeriesListed;

    QJsonObject device = deviceObject(productNameFor(entry.model), entry.ip, identity, scannerPort);
    device.insert(kName, entry.name);
    array.append(device);
    return replaceFile(listFilePath, indentedJson(QJsonDocument(array))) ? kResultOk : kResultFileError;
}

int KMDeviceTool::deleteDevices(const QStringList &ips)
{
    QJsonArray array;
    const ListRead read = readListFile(listFilePath, &array);
    if (read != ListRead::Ok)
        return resultOf(read);
    for (const QString &ip : ips) {
        // Each address removes at most one entry, the first match; an address that is not listed
        // is passed over without an error.
        const auto match = std::find_if(array.begin(), array.end(),
                                        [&](const QJsonValue &v) { return textMember(v.toObject(), kIpAddr) == ip; });
        if (match != array.end())
            array.erase(match);
    }
    if (!replaceFile(listFilePath, indentedJson(QJsonDocument(array))))
        return kResultFileError;

    // With no device left, no scanner is current any more.
    QList<DeviceEntry> left;
    // The list is read back from disk; if that fails, Pelo.json stays, because an empty result
    // would then prove nothing.
    if (listDevices(left) == kResultOk && left.isEmpty())
        removeDeviceFile();
    return kResultOk;
}

void KMDeviceTool::clearDevices()
{
    resetListFile();
    removeDeviceFile();
}

void KMDeviceTool::resetListFile()
{
    // Only an existing list is emptied; an absent one is not created, since it already reads as no
    // devices.
    if (!listFilePath.isEmpty() && QFile::exists(listFilePath))
        replaceFile(listFilePath, QByteArrayLiteral("[]"));
}

void KMDeviceTool::removeDeviceFile()
{
    if (!deviceFilePath.isEmpty() && QFile::exists(deviceFilePath))
        QFile::remove(deviceFilePath);
}

QStringList KMDeviceTool::supportedModels() { return models; }

bool KMDeviceTool::connectDevice(const QString &host, quint16 port) { return openSocket(host, port); }

void KMDeviceTool::disconnectDevice() { teardown(); }

bool KMDeviceTool::openSocket(const QString &host, quint16 port)
{
    // The object holds one connection at a time, so an earlier one is closed even if the new
    // address is then refused.
    teardown();
    // Only a literal IPv4 address: a host name would start a lookup that
    // could hold the window longer than the connection wait.
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    socket = new QTcpSocket(this);
    socket->connectToHost(address, port, QIODevice::ReadWrite);
    if (!socket->waitForConnected(waits.connectMs)) {
        teardown();
        return false;
    }
    return true;
}

void KMDeviceTool::teardown()
{
    if (socket == nullptr)
        return;
    socket->disconnectFromHost();
    // Closing may already be complete here; only a socket still shutting down is waited for, and
    // no longer than disconnectMs.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForDisconnected(waits.disconnectMs);
    delete socket;
    // The null pointer tells the next teardown that there is nothing left to close.
    socket = nullptr;
}

int KMDeviceTool::probe(const QString &ip, ScannerIdentity *identity)
{
    probeEnd = ProbeEnd::NoConnection;
    if (!openSocket(ip, scannerPort))
        return kResultNoConnection;
    // receiveReply writes straight into this buffer and never grows it, so it must have the full
    // length beforehand.
    QByteArray reply(kProbeReplyLength, '\0');
    probeEnd = receiveReply(reply);
    teardown();
    // A reply of full length can still fail to parse; the result is then kResultNoIdentity
    // although probeEnd says Reply.
    return probeEnd == ProbeEnd::Reply && parseProbeReply(reply, identity) ? kResultOk : kResultNoIdentity;
}

ProbeEnd KMDeviceTool::receiveReply(QByteArray &reply)
{
    // Read exactly the reply's length; a peer that trickles bytes is cut
    // off at the reply deadline, one that pauses at the chunk wait.
    qint64 count = 0;
    QElapsedTimer clock;
    clock.start();
    while (count < kProbeReplyLength) {
        const qint64 left = waits.replyMs - clock.elapsed();
        if (left <= 0)
            return ProbeEnd::ReplyWait;
        if (socket->bytesAvailable() == 0) {
            // The shorter of the two waits applies, and a timeout is named after it. With chunkMs
            // at 1000, 300 ms left gives a wait of 300 and ReplyWait, while 5000 ms left gives a
            // wait of 1000 and ChunkWait.
            const bool deadlineFirst = left < waits.chunkMs;
            if (!socket->waitForReadyRead(static_cast<int>(deadlineFirst ? left : waits.chunkMs))) {
                // A peer that closes the connection early also ends the wait, but with an error
                // other than a timeout, hence ReadError.
                if (socket->error() != QAbstractSocket::SocketTimeoutError)
                    return ProbeEnd::ReadError;
                return deadlineFirst ? ProbeEnd::ReplyWait : ProbeEnd::ChunkWait;
            }
        }
        // The request is limited to what is still lacking, so surplus bytes from the peer cannot
        // run past the buffer's end.
        const qint64 got = socket->read(reply.data() + count, kProbeReplyLength - count);
        if (got < 0)
            return ProbeEnd::ReadError;
        count += got;
    }
    return ProbeEnd::Reply;
}

} // namespace netdevtool
