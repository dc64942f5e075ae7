// RZQT02DeviceTool.cpp - the SANE network configuration file.
#include "device/RZQT02DeviceTool.h"

#include "device/Paths.h"

#include "regularfile/RegularFile.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QTextStream>

#include <unistd.h>

namespace netdevtool {

namespace {

// Keeps the scanners as text lines in one configuration file and holds no list in memory. A change
// reads the file with readConfig, edits the device lines and hands them with the option lines to
// writeConfig, so the options survive a change they have no part in. If the read fails, the change
// stops before the write and the file is not replaced. parseDeviceLine and deviceLine convert
// between a line and an entry.
const QString kDevicesHeader = QStringLiteral("[devices]");
const QString kOptionsHeader = QStringLiteral("[options]");
// The file holds a line per network scanner and a few options.
constexpr uint64_t kConfFileMaxBytes = 1u << 20;

} // namespace

RZQT02DeviceTool::RZQT02DeviceTool()
{
    protocolPorts.insert(QStringLiteral("HTTP"), QStringLiteral("9090"));
    protocolPorts.insert(QStringLiteral("HTTPS"), QStringLiteral("9091"));
    // The path is fixed at construction: a later change of SANE_CONFIG_DIR does not move the file
    // for this object.
    confPath = saneConfigDir() + QStringLiteral("/merrow_rzqt02_net.conf");
    qDebug().noquote().nospace() << "network file path: " << confPath;
    models =
        QStringList{QStringLiteral("MERROW RZ-M41"), QStringLiteral("MERROW RZ-P36"), QStringLiteral("MERROW RZ-P31"),
                    QStringLiteral("MERROW RW-H27"), QStringLiteral("MERROW RW-H26"), QStringLiteral("MERROW RW-H23"),
                    QStringLiteral("MERROW RW-H22"), QStringLiteral("MERROW RW-K17"), QStringLiteral("MERROW RW-K16"),
                    QStringLiteral("MERROW RW-K13"), QStringLiteral("MERROW RW-K12")};
}

bool RZQT02DeviceTool::seriesOfModel(const QString &model, QString &series)
{
    // Set for an unknown model too, so callers must go by the return value.
    series = QStringLiteral("RZQT02");
    return models.contains(model, Qt::CaseInsensitive);
}

bool RZQT02DeviceTool::isUsbDeviceName(const QString &) { return false; }

bool RZQT02DeviceTool::isNetDeviceName(const QString &saneName)
{
    return saneName.startsWith(QLatin1String("merrow_rzqt02_net"), Qt::CaseInsensitive);
}

int RZQT02DeviceTool::listDevices(QList<DeviceEntry> &devices)
{
    QStringList lines, options;
    if (!readConfig(lines, options))
        return kResultFileError;
    // Entries are appended, so whatever the caller's list already holds stays in front.
    for (const QString &line : lines)
        devices.append(parseDeviceLine(line));
    return kResultOk;
}

int RZQT02DeviceTool::selectDevice(const QString &) { return kResultNotListed; }

int RZQT02DeviceTool::addDevice(const DeviceEntry &entry)
{
    QStringList lines, options;
    if (!readConfig(lines, options))
        return kResultFileError;
    // The address text is the key: two lines may share a name or a model, but a second line with
    // the same address is refused.
    for (const QString &line : lines)
        if (parseDeviceLine(line).ip == entry.ip)
            return kResultIpExists;
    lines.append(deviceLine(entry));
    return writeConfig(lines, options) ? kResultOk : kResultFileError;
}

int RZQT02DeviceTool::deleteDevices(const QStringList &ips)
{
    QStringList lines, options;
    if (!readConfig(lines, options))
        return kResultFileError;
    for (const QString &ip : ips) {
        // One line goes for each given address, the first that matches. The break leaves the scan
        // once removeAt has shifted the indices, and an address without a line is passed over
        // silently.
        for (int i = 0; i < lines.size(); ++i) {
            if (parseDeviceLine(lines[i]).ip == ip) {
                lines.removeAt(i);
                break;
            }
        }
    }
    return writeConfig(lines, options) ? kResultOk : kResultFileError;
}

void RZQT02DeviceTool::clearDevices()
{
    QStringList lines, options;
    if (readConfig(lines, options))
        writeConfig(QStringList(), options);
}

QStringList RZQT02DeviceTool::supportedModels() { return models; }

DeviceEntry RZQT02DeviceTool::parseDeviceLine(const QString &line)
{
    const QChar quote = QLatin1Char('"');
    DeviceEntry e;
    e.name = line.section(QLatin1Char('='), 0, 0).remove(quote).trimmed();
    e.model = line.section(QLatin1Char(','), 1, 1).remove(quote).trimmed();
    // The two slashes after the scheme make the address piece number 2, counted from 0; the cut at
    // the colon drops the port and the model behind it.
    e.ip = line.section(QLatin1Char('/'), 2, 2).section(QLatin1Char(':'), 0, 0).trimmed();
    // Upper case matches the keys of protocolPorts, so a parsed entry finds its port again in
    // deviceLine.
    e.protocol = line.section(QLatin1Char('='), 1, 1).section(QLatin1Char(':'), 0, 0).remove(quote).trimmed().toUpper();
    return e;
}

QString RZQT02DeviceTool::deviceLine(const DeviceEntry &entry) const
{
    // The port of the protocol exactly as given: a lower-case protocol has none.
    return QStringLiteral("\"%1\" = \"%2://%3:%4,%5\"")
        .arg(entry.name, entry.protocol.toLower(), entry.ip, protocolPorts.value(entry.protocol), entry.model);
}

// Appends to both lists, so callers pass empty ones; on failure neither list has been touched.
bool RZQT02DeviceTool::readConfig(QStringList &devices, QStringList &options) const
{
    // Read whole first: a FIFO or a device in the file's place is refused
    // at once instead of holding the tool.
    const std::string path = QFile::encodeName(confPath).toStdString();
    const mrz::FileRead read = mrz::ReadRegularFile(path, kConfFileMaxBytes);
    if (read.refused() || read.outcome == mrz::FileOutcome::ReadFailed)
        qWarning().noquote().nospace() << "network file refused: " << QString::fromStdString(mrz::DescribeRefusal(read))
                                       << ". Path=" << confPath;
    if (!read.ok())
        return false;
    // The buffer works on this array without a copy of its own, so the array must outlive it.
    QByteArray bytes = QByteArray::fromStdString(read.contents);
    QBuffer file(&bytes);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    enum class Section {
        None,
        Devices,
        Options
    } section = Section::None;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        line.remove(QLatin1Char('\n'));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const bool header = line.startsWith(QLatin1Char('['));
        // Lines ahead of the first known header belong to no section and are dropped.
        if (section == Section::Devices && !header)
            devices.append(line);
        if (section == Section::Options && !header)
            options.append(line);
        // An unknown header leaves the section as it was.
        if (line == kDevicesHeader)
            section = Section::Devices;
        else if (line == kOptionsHeader)
            section = Section::Options;
    }
    return true;
}

bool RZQT02DeviceTool::writeConfig(const QStringList &devices, const QStringList &options) const
{
    // Only a regular file is rewritten: a FIFO would hold the tool, a link
    // would send the list to another file.
    const std::string path = QFile::encodeName(confPath).toStdString();
    const mrz::FileWrite write = mrz::OpenRegularFileForWriting(path, mrz::FileWriting::Rewrite, 0666);
    if (write.refused())
        qWarning().noquote().nospace() << "network file refused: "
                                       << QString::fromStdString(mrz::DescribeRefusal(write)) << ". Path=" << confPath;
    if (!write.ok())
        return false;
    QFile file;
    // On success the file object owns the descriptor and closes it at the end of the scope; after
    // a failed open it is closed by hand.
    if (!file.open(write.fd, QIODevice::WriteOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(write.fd);
        return false;
    }
    QTextStream out(&file);
    out << kDevicesHeader << '\n';
    for (const QString &line : devices)
        out << line << '\n';
    // Both headers are written even when a list is empty. The blank line between them is skipped
    // on the next read.
    out << '\n' << kOptionsHeader << '\n';
    for (const QString &line : options)
        out << line << '\n';
    // The stream and the file each hold a buffer, so both are flushed before success is reported;
    // a full disk could otherwise go unnoticed.
    out.flush();
    return out.status() == QTextStream::Ok && file.flush();
}

} // namespace netdevtool
