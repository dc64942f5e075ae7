// DeviceFile.h - the device object of Pelo.json and of the list file, and
// how both files are read and written.
//
// Pelo.json is the one file through which the driver and the SANE backend
// learn the network scanner to use, so its layout is a contract: one
// member per line, keys in character-code order, four-blank indent, numbers
// as integers, a closing line feed (Qt's indented JSON writer gives exactly
// this). The driver refuses a file that others can write or that lies in a
// folder others can write, so files are written 0644 and folders made 0755.
//
//   kScannerPort          the scanner's TCP port
//   ScannerIdentity       the three fields of the scanner's identity reply
//   productNameFor()      "MERROW " + model unless the model already starts so
//   deviceObject()        the thirteen members of a device object
//   indentedJson()        the file text of a document
//   makeFolderPath()      missing folders, without group/other write
//   replaceFile()         write to a temporary file, then rename into place
//   readListFile()        the list file's array, or why there is none
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace netdevtool {

inline constexpr quint16 kScannerPort = 5549;

struct ScannerIdentity {
    QString vid;      // four hexadecimal digits
    QString pid;      // four hexadecimal digits
    QString serialNo; // letters, digits, '-', '_', '.'
};

QString productNameFor(const QString &model);

// The device object stored for a scanner that answered the probe: the
// product name twice, the address as typed, the identity as sent, the port
// the scanner answered on, the fixed capability, type and vendor.
QJsonObject deviceObject(const QString &productName, const QString &ip, const ScannerIdentity &identity, quint16 port);

QByteArray indentedJson(const QJsonDocument &document);

// Creates dir and its missing parents with mode 0755 (less the umask).
// True when dir is a folder afterwards. Existing folders are left as they are.
bool makeFolderPath(const QString &dir);

/*
 * replaceFile()
 *
 *   Input:  path    the file to replace; its folder is created when missing
 *           bytes   the whole new content
 *   Return: true when the new content is in place
 *
 *   Notes:
 *     (1) The bytes go to a temporary file in the same folder, which is
 *         synced, set to mode 0644 and renamed over path, so a reader in
 *         another process sees the old or the new file, never half of one.
 *     (2) A link at path is replaced, not followed.
 *     (3) On failure the old file is untouched and no temporary is left.
 */
bool replaceFile(const QString &path, const QByteArray &bytes);

// Size above which a list file cannot be one this tool wrote.
inline constexpr qint64 kListFileMaxBytes = 1024 * 1024;

enum class ListRead {
    Ok,         // *array holds the devices
    Missing,    // no file at path
    Unreadable, // it cannot be opened or read (also: not a regular file)
    Damaged,    // not JSON, not an array of objects, or oversized
};

// Reads and checks the list file. Only Ok fills *array.
ListRead readListFile(const QString &path, QJsonArray *array);

} // namespace netdevtool
