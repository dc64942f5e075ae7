// DeviceFile.cpp - device objects, the JSON layout and safe file replacement.
#include "device/DeviceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "regularfile/RegularFile.h"

namespace netdevtool {

namespace {

// Builds the JSON object for a scanner and reads and replaces the small files that hold such
// objects. A write goes from replaceFile through makeFolderPath to a TemporaryFile, which must be
// opened, filled and renamed in that order; its destructor tidies up after whichever step fails. A
// read passes a size limit, the JSON parser and a check of each element before the caller's array
// is touched. The functions share no state.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

// A temporary file beside the target: removed again unless renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(QByteArray pattern) : m_path(std::move(pattern))
    {
        // mkstemp writes the chosen name over the six X's in m_path, so m_path needs its own
        // writable copy; rename and unlink later use that name.
        m_fd = ::mkstemp(m_path.data());
        m_exists = m_fd >= 0;
    }
    ~TemporaryFile()
    {
        // After a successful renameTo the descriptor is -1 and m_exists is false, so nothing is
        // closed twice or unlinked.
        closeFd();
        if (m_exists)
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // The whole content, readable by others but writable only by the user,
    // on disk before the rename makes it visible.
    bool writeAll(const QByteArray &bytes)
    {
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            // write may take fewer bytes than asked: with 100 left and 60 taken, p moves on by 60
            // and 40 remain for the next turn.
            const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= n;
        }
        // mkstemp creates the file with mode 0600, so other users could not read it without
        // fchmod, whose mode the umask does not reduce.
        return ::fchmod(m_fd, kFileMode) == 0 && ::fsync(m_fd) == 0;
    }

    bool renameTo(const QByteArray &target)
    {
        // close can still report a write error, so it comes first; on failure the rename is not
        // tried and the target keeps its old content.
        if (closeFd() != 0 || ::rename(m_path.constData(), target.constData()) != 0)
            return false;
        m_exists = false;
        return true;
    }

private:
    int closeFd()
    {
        const int rc = m_fd >= 0 ? ::close(m_fd) : 0;
        m_fd = -1;
        return rc;
    }

    QByteArray m_path;
    int m_fd = -1;
    bool m_exists = false;
};

} // namespace

QString productNameFor(const QString &model)
{
    if (model.startsWith(QLatin1String("merrow"), Qt::CaseInsensitive))
        return model;
    return QStringLiteral("MERROW ") + model;
}

QJsonObject deviceObject(const QString &productName, const QString &ip, const ScannerIdentity &identity, quint16 port)
{
    QJsonObject o;
    o.insert(QStringLiteral("Capability"), 3);
    o.insert(QStringLiteral("DeviceName"), productName);
    o.insert(QStringLiteral("DeviceType"), 0);
    o.insert(QStringLiteral("IpAddr"), ip);
    o.insert(QStringLiteral("IpV6Addr"), QString());
    o.insert(QStringLiteral("LoginUser"), QString());
    o.insert(QStringLiteral("MacAddr"), QString());
    o.insert(QStringLiteral("PID"), identity.pid);
    o.insert(QStringLiteral("ProductName"), productName);
    o.insert(QStringLiteral("ScSiPort"), static_cast<int>(port));
    o.insert(QStringLiteral("SerialNo"), identity.serialNo);
    o.insert(QStringLiteral("VID"), identity.vid);
    o.insert(QStringLiteral("VendorName"), QStringLiteral("Merrow"));
    return o;
}

QByteArray indentedJson(const QJsonDocument &document) { return document.toJson(QJsonDocument::Indented); }

bool makeFolderPath(const QString &dir)
{
    if (dir.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(dir);
    QString path;
    const QStringList parts = clean.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            path += QLatin1Char('/');
        // "/a/b" splits into "", "a" and "b": the first turn leaves path empty and is skipped,
        // then "/a" and "/a/b" are made.
        path += parts[i];
        if (path.isEmpty() || parts[i].isEmpty())
            continue; // the root of an absolute path
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST above only says that the name is taken, perhaps by a plain file, so the end result is
    // checked here.
    return QFileInfo(clean).isDir();
}

bool replaceFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !makeFolderPath(info.path()))
        return false;
    TemporaryFile temp(
        QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX")));
    return temp.isOpen() && temp.writeAll(bytes) && temp.renameTo(QFile::encodeName(path));
}

ListRead readListFile(const QString &path, QJsonArray *array)
{
    if (path.isEmpty())
        return ListRead::Unreadable;
    // One open that never waits: a FIFO or a device in the file's place is
    // refused at once instead of holding the tool.
    const mrz::FileRead read = mrz::ReadRegularFile(QFile::encodeName(path).toStdString(), kListFileMaxBytes);
    switch (read.outcome) {
    case mrz::FileOutcome::Read: break;
    // Callers may treat Missing as an empty list or create the file, so only ENOENT counts as
    // that; other errors must not look like an absent file.
    case mrz::FileOutcome::Missing: return read.error == ENOENT ? ListRead::Missing : ListRead::Unreadable;
    case mrz::FileOutcome::TooLarge: return ListRead::Damaged;
    case mrz::FileOutcome::NotRegular:
    case mrz::FileOutcome::ReadFailed: return ListRead::Unreadable;
    }
    const QByteArray text = QByteArray::fromStdString(read.contents);

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // An empty file does not parse and is Damaged, while "[]" is Ok with no devices.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return ListRead::Damaged;
    const QJsonArray devices = document.array();
    for (const QJsonValue &v : devices)
        if (!v.isObject())
            return ListRead::Damaged;
    *array = devices;
    return ListRead::Ok;
}

} // namespace netdevtool
