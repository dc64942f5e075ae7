// Paths.h - where the tool finds its folders and files.
//
// Each function builds its path by plain concatenation from the
// environment and the platform's standard locations at the time of the
// call; nothing is cached, created or normalised here.
//
//   homeLocation()    HOME, or empty when HOME is unset or empty
//   deviceFileDir()   "<home>/Documents/Pelo", empty without a home
//   dataDir()         TESSERACT_DATA_DIR, else "<app dir>/../data"
//   licenceFilePath() the licence text, checked to be a regular file there
//   saneConfigDir()   SANE_CONFIG_DIR when set and not empty, else "/etc/sane.d"
//   tempDir(), appConfigDir(), configIniPath(), userDataDbPath()
#pragma once

#include <QString>

namespace netdevtool {

// The user's home folder from HOME. Unlike the platform's home location,
// an unset or empty HOME does not become "/": the tool would then try to
// write under the root folder, while the driver and the backend, which
// read HOME themselves, would find nothing.
QString homeLocation();

// "<home>/Documents/Pelo": the folder of the list file and of Pelo.json.
// Empty when there is no home, so every file operation fails cleanly.
QString deviceFileDir();

// The value of TESSERACT_DATA_DIR when present (also when empty),
// otherwise the program's folder followed by "/../data".
QString dataDir();

/*
 * licenceFilePath()
 *
 *   Return: the canonical path of "LICENCE.txt" in dataDir(), or an empty
 *           text when there is no such regular file.
 *
 *   Notes:
 *     (1) The data folder comes from the environment, so the path is
 *         resolved and must still lie directly in the resolved data folder:
 *         a link that leads out of it, a folder, a FIFO or a device node
 *         is refused.
 *     (2) An empty data folder is refused instead of reading as the root.
 */
QString licenceFilePath();

// SANE_CONFIG_DIR when set and not empty (used unchanged, not split at
// colons), otherwise "/etc/sane.d". An empty value is not taken, so the
// configuration file never lands in the root folder.
QString saneConfigDir();

// The platform's temporary location + "/" + the last "/"-section of the home.
QString tempDir();
QString appConfigDir();   // "<home>/merrow/tool/appconfig"
QString configIniPath();  // appConfigDir() + "/Config.ini"
QString userDataDbPath(); // appConfigDir() + "/userdata.db"

} // namespace netdevtool
