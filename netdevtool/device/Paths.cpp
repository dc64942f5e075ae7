// Paths.cpp - folder and file paths from the environment.
#include "device/Paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include <sys/stat.h>

namespace netdevtool {

// Builds each path from environment variables and Qt's locations at the moment of the call. HOME
// feeds deviceFileDir, tempDir and appConfigDir, and the ini and database paths hang below the
// last of these. licenceFilePath goes further: it resolves its result on disk and hands back an
// empty text on any doubt.
QString homeLocation() { return qEnvironmentVariable("HOME"); }

QString deviceFileDir()
{
    const QString home = homeLocation();
    if (home.isEmpty())
        return QString();
    return home + QStringLiteral("/Documents/Pelo");
}

QString dataDir()
{
    if (qEnvironmentVariableIsSet("TESSERACT_DATA_DIR"))
        return qEnvironmentVariable("TESSERACT_DATA_DIR");
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../data");
}

QString licenceFilePath()
{
    const QString dir = dataDir();
    if (dir.isEmpty())
        return QString();
    // Both sides are resolved before they are compared, so a data folder that is itself a link
    // still matches. A path that does not exist resolves to an empty text.
    const QString folder = QFileInfo(dir).canonicalFilePath();
    const QString file = QFileInfo(dir + QStringLiteral("/LICENCE.txt")).canonicalFilePath();
    // If /d/LICENCE.txt links to /d/sub/real.txt, the resolved parent is /d/sub and not /d, so it
    // is refused.
    if (folder.isEmpty() || file.isEmpty() || QFileInfo(file).path() != folder)
        return QString();
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QString();
    return file;
}

QString saneConfigDir()
{
    const QString dir = qEnvironmentVariable("SANE_CONFIG_DIR");
    if (dir.isEmpty())
        return QStringLiteral("/etc/sane.d");
    return dir;
}

QString tempDir()
{
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return temp + QStringLiteral("/") + homeLocation().section(QLatin1Char('/'), -1);
}

QString appConfigDir() { return homeLocation() + QStringLiteral("/merrow/tool/appconfig"); }

QString configIniPath() { return appConfigDir() + QStringLiteral("/Config.ini"); }

QString userDataDbPath() { return appConfigDir() + QStringLiteral("/userdata.db"); }

} // namespace netdevtool
