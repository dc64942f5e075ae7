// The RZQT02 device tool: the SANE network configuration file it reads and
// rewrites, byte for byte, and its answers to the DeviceTool operations.
#include "device/RZQT02DeviceTool.h"
#include "tests/TestHome.h"

#include <QLoggingCategory>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace netdevtool;
using namespace netdevtool::test;

// Runs the device tool on a configuration file in a temporary folder and compares the file's bytes
// after each change. init() makes the folder and points SANE_CONFIG_DIR at it before every test or
// data row; the tool is built after that, because it settles its path on construction. The
// expected texts show the rules of a rewrite: a devices section with one line per device, then an
// options section whose lines are carried over, and other text dropped. The declaration on this
// line lets DeviceEntry values travel through the data tables.
Q_DECLARE_METATYPE(netdevtool::DeviceEntry)

namespace {

// The arguments follow the field order of DeviceEntry: name, model, address, protocol. fromUtf8
// keeps the Chinese names intact.
DeviceEntry device(const char *name, const char *model, const char *ip, const char *protocol)
{
    return DeviceEntry{QString::fromUtf8(name), QString::fromUtf8(model), QString::fromUtf8(ip),
                       QString::fromUtf8(protocol)};
}

} // namespace

class RZQT02DeviceToolTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    // Runs once, before the first init(). Debug output has to be on, because
    // configDirFromTheEnvironment waits for a debug line.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true")); }
    void cleanup();
    void deviceLines_data();
    void deviceLines();
    void addToAnEmptyFile();
    void readKeepsOptionsAndDropsTheRest();
    void addRefusesAKnownAddress();
    void deleteRemovesOneLinePerAddress();
    void clearKeepsOptions();
    void missingFileOrFolder();
    void aFileThatIsNoFileIsLeftAsItStood_data();
    void aFileThatIsNoFileIsLeftAsItStood();
    void configDirFromTheEnvironment_data();
    void configDirFromTheEnvironment();
    void names();

private:
    // Usable only between init() and cleanup(), while m_dir is set. It gives the path and does not
    // create the file.
    QString conf() const { return m_dir->path() + QStringLiteral("/merrow_rzqt02_net.conf"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedEnv> m_env;
};

void RZQT02DeviceToolTest::init()
{
    // The folder comes first, since the variable is set to its path.
    m_dir = std::make_unique<QTemporaryDir>();
    m_env = std::make_unique<ScopedEnv>("SANE_CONFIG_DIR", QFile::encodeName(m_dir->path()));
}

void RZQT02DeviceToolTest::cleanup()
{
    // The reverse of init(): the variable is let go while the folder it names still exists.
    m_env.reset();
    m_dir.reset();
}

void RZQT02DeviceToolTest::deviceLines_data()
{
    QTest::addColumn<DeviceEntry>("entry");
    QTest::addColumn<QString>("line");
    QTest::addColumn<DeviceEntry>("parsed");
    // The protocol decides two things in the line: the scheme, in lower case, and the port, 9091
    // for HTTPS and 9090 for HTTP. The model follows after a comma.
    QTest::newRow("https") << device("Office", "MERROW RW-K12", "192.168.1.20", "HTTPS")
                           << "\"Office\" = \"https://192.168.1.20:9091,MERROW RW-K12\""
                           << device("Office", "MERROW RW-K12", "192.168.1.20", "HTTPS");
    QTest::newRow("http") << device("扫描仪", "MERROW RZ-M41", "10.0.0.1", "HTTP")
                          << "\"扫描仪\" = \"http://10.0.0.1:9090,MERROW RZ-M41\""
                          << device("扫描仪", "MERROW RZ-M41", "10.0.0.1", "HTTP");
    // The port map's keys are upper case: a lower-case protocol has no port.
    QTest::newRow("lower-case protocol") << device("a", "MERROW RW-H22", "10.0.0.2", "https")
                                         << "\"a\" = \"https://10.0.0.2:,MERROW RW-H22\""
                                         << device("a", "MERROW RW-H22", "10.0.0.2", "HTTPS");
}

void RZQT02DeviceToolTest::deviceLines()
{
    QFETCH(DeviceEntry, entry);
    QFETCH(QString, line);
    // Kept apart from the entry because the way back is not always exact: the parser gives the
    // protocol in upper case, so https goes in and HTTPS comes out.
    QFETCH(DeviceEntry, parsed);
    RZQT02DeviceTool tool;
    QCOMPARE(tool.deviceLine(entry), line);
    QCOMPARE(RZQT02DeviceTool::parseDeviceLine(line), parsed);
    // A line of another shape still parses, into empty pieces.
    QCOMPARE(RZQT02DeviceTool::parseDeviceLine(QStringLiteral("garbage")), device("garbage", "", "", ""));
}

void RZQT02DeviceToolTest::addToAnEmptyFile()
{
    QVERIFY(writeAll(conf(), ""));
    RZQT02DeviceTool tool;
    QList<DeviceEntry> listed;
    // An empty file is a valid list of no devices and answers 0, while a missing one answers 2.
    QCOMPARE(tool.listDevices(listed), 0);
    QVERIFY(listed.isEmpty());
    QCOMPARE(tool.addDevice(device("Office", "MERROW RW-K12", "192.168.1.20", "HTTPS")), 0);
    // The first add writes both section headers, though there are no options yet.
    QCOMPARE(readAll(conf()), QByteArray("[devices]\n"
                                         "\"Office\" = \"https://192.168.1.20:9091,MERROW RW-K12\"\n"
                                         "\n"
                                         "[options]\n"));
    // The second device goes after the first one, and the list below comes back in file order.
    QCOMPARE(tool.addDevice(device("Desk", "MERROW RZ-P31", "192.168.1.21", "HTTP")), 0);
    listed.append(device("kept", "", "", "")); // listing appends
    QCOMPARE(tool.listDevices(listed), 0);
    QCOMPARE(listed,
             QList<DeviceEntry>({device("kept", "", "", ""), device("Office", "MERROW RW-K12", "192.168.1.20", "HTTPS"),
                                 device("Desk", "MERROW RZ-P31", "192.168.1.21", "HTTP")}));
}

void RZQT02DeviceToolTest::readKeepsOptionsAndDropsTheRest()
{
    // Has one line for each reading rule: text ahead of a header, a comment and a blank line among
    // the devices, a header the tool does not know, and options with an indented comment.
    QVERIFY(writeAll(conf(), "before any header\n"
                             "[devices]\n"
                             "# a comment\n"
                             "\n"
                             "\"A\" = \"http://10.0.0.1:9090,MERROW RW-K13\"\n"
                             "[other]\n"
                             "\"B\" = \"https://10.0.0.2:9091,MERROW RW-K16\"\n"
                             "[options]\n"
                             "  # indented, so kept\n"
                             "timeout=5\n"));
    RZQT02DeviceTool tool;
    // An add rewrites the whole file, which is how the test sees what the reader kept.
    QCOMPARE(tool.addDevice(device("C", "MERROW RW-K17", "10.0.0.3", "HTTP")), 0);
    // The unknown header kept the device section going.
    QCOMPARE(readAll(conf()), QByteArray("[devices]\n"
                                         "\"A\" = \"http://10.0.0.1:9090,MERROW RW-K13\"\n"
                                         "\"B\" = \"https://10.0.0.2:9091,MERROW RW-K16\"\n"
                                         "\"C\" = \"http://10.0.0.3:9090,MERROW RW-K17\"\n"
                                         "\n"
                                         "[options]\n"
                                         "  # indented, so kept\n"
                                         "timeout=5\n"));
}

void RZQT02DeviceToolTest::addRefusesAKnownAddress()
{
    // The leading comment would be lost in a rewrite, so finding the same bytes afterwards proves
    // that the refused add wrote nothing.
    const QByteArray before = "# mine\n[devices]\n\"A\" = \"http://10.0.0.1:9090,MERROW RW-K13\"\n";
    QVERIFY(writeAll(conf(), before));
    RZQT02DeviceTool tool;
    // Name, model and protocol all differ from the entry in the file; the address alone makes it a
    // duplicate, code 4.
    QCOMPARE(tool.addDevice(device("other", "MERROW RW-K12", "10.0.0.1", "HTTPS")), 4);
    QCOMPARE(readAll(conf()), before);
}

void RZQT02DeviceToolTest::deleteRemovesOneLinePerAddress()
{
    QVERIFY(writeAll(conf(), "[devices]\n"
                             "\"A\" = \"http://10.0.0.12:9090,MERROW RW-K13\"\n"
                             "\"B\" = \"http://10.0.0.1:9090,MERROW RW-K13\"\n"
                             "\"C\" = \"http://10.0.0.1:9090,MERROW RW-K16\"\n"
                             "# dropped on rewrite\n"));
    RZQT02DeviceTool tool;
    QCOMPARE(tool.deleteDevices({QStringLiteral("10.0.0.1")}), 0);
    QCOMPARE(readAll(conf()), QByteArray("[devices]\n"
                                         "\"A\" = \"http://10.0.0.12:9090,MERROW RW-K13\"\n"
                                         "\"C\" = \"http://10.0.0.1:9090,MERROW RW-K16\"\n"
                                         "\n[options]\n"));
    // An address that is not in the file is no error.
    QCOMPARE(tool.deleteDevices({QStringLiteral("10.9.9.9")}), 0);
    QCOMPARE(tool.deleteDevices({QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.12")}), 0);
    QCOMPARE(readAll(conf()), QByteArray("[devices]\n\n[options]\n"));
}

void RZQT02DeviceToolTest::clearKeepsOptions()
{
    // The option line has no equals sign, yet it is carried over as it stands.
    QVERIFY(writeAll(conf(), "[devices]\n\"A\" = \"http://10.0.0.1:9090,X\"\n[options]\nopt\n"));
    RZQT02DeviceTool tool;
    // Returns no code, so the file is the only evidence of what it did.
    tool.clearDevices();
    QCOMPARE(readAll(conf()), QByteArray("[devices]\n\n[options]\nopt\n"));
    QCOMPARE(tool.selectDevice(QStringLiteral("10.0.0.1")), 6);
}

void RZQT02DeviceToolTest::missingFileOrFolder()
{
    RZQT02DeviceTool tool;
    QList<DeviceEntry> listed;
    // init() makes just the folder, so the file is missing. Listing, adding and deleting all
    // answer 2 for that.
    QCOMPARE(tool.listDevices(listed), 2);
    QCOMPARE(tool.addDevice(device("a", "MERROW RW-K12", "10.0.0.1", "HTTP")), 2);
    QCOMPARE(tool.deleteDevices({QStringLiteral("10.0.0.1")}), 2);
    tool.clearDevices();
    QVERIFY(!QFileInfo::exists(conf())); // nothing is created
}

// A FIFO without a reader in the file's place would hold the tool; a link
// would send the list to its target. Each is refused at once, named in the
// log and left as it stood, the link's target untouched.
void RZQT02DeviceToolTest::aFileThatIsNoFileIsLeftAsItStood_data()
{
    QTest::addColumn<bool>("fifo");
    // The reason as it appears within the expected warning.
    QTest::addColumn<QString>("why");
    QTest::newRow("a FIFO") << true << "not a regular file (a FIFO)";
    QTest::newRow("a link to another file") << false << "a symbolic link";
}

void RZQT02DeviceToolTest::aFileThatIsNoFileIsLeftAsItStood()
{
    QFETCH(bool, fifo);
    QFETCH(QString, why);
    const QString target = m_dir->path() + QStringLiteral("/elsewhere.conf");
    // Sound content, so the refusal of the link cannot come from what its target holds.
    const QByteArray text = "[devices]\n\n[options]\ntimeout = 5\n";
    if (fifo) {
        // Nothing opens the other end of this FIFO, so a plain blocking open would wait without
        // end; the alarm below puts a limit on that.
        QCOMPARE(::mkfifo(QFile::encodeName(conf()).constData(), 0600), 0);
    } else {
        QFile out(target);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();
        QVERIFY(QFile::link(target, conf()));
    }
    // The path in the warning is that of the link or FIFO itself, not of the link's target.
    const QString warning = QStringLiteral("network file refused: ") + why + QStringLiteral(". Path=") + conf();
    // Announced before the tool runs. The test fails if this exact warning does not come.
    QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    ::alarm(20); // an open that waits ends the program here
    RZQT02DeviceTool tool;
    // The same code as for a missing file; only the log tells the two apart.
    QCOMPARE(tool.addDevice(device("a", "MERROW RW-K12", "10.0.0.1", "HTTP")), 2);
    ::alarm(0);
    struct stat st {};
    // lstat looks at the entry itself. stat would follow the link and report the regular file
    // behind it.
    QCOMPARE(::lstat(QFile::encodeName(conf()).constData(), &st), 0);
    QVERIFY(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    if (!fifo) {
        QFile in(target);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // A write through the link would have put the new device into this file.
        QCOMPARE(in.readAll(), text);
    }
}

void RZQT02DeviceToolTest::configDirFromTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("value"); // null: unset
    QTest::addColumn<QString>("dir");
    // The value is taken whole as one folder name; the colon does not split it into a list.
    QTest::newRow("set") << QByteArray("/srv/sane:/other") << "/srv/sane:/other";
    QTest::newRow("unset") << QByteArray() << "/etc/sane.d";
    // Joined as it is, an empty value would give /merrow_rzqt02_net.conf, a file in the root
    // folder. It counts as unset instead.
    QTest::newRow("empty is not the root folder") << QByteArray("") << "/etc/sane.d";
}

void RZQT02DeviceToolTest::configDirFromTheEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, dir);
    // Sits on top of the value from init() and ends with this function, before cleanup() lets go
    // of the outer one.
    ScopedEnv env("SANE_CONFIG_DIR", value);
    // The tool names its file on construction; the test fails when the
    // expected line does not come.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("network file path: ") + dir +
                                                QStringLiteral("/merrow_rzqt02_net.conf")));
    // Building the tool is the whole test, as the path line is logged by the constructor.
    RZQT02DeviceTool tool;
}

void RZQT02DeviceToolTest::names()
{
    RZQT02DeviceTool tool;
    QString series;
    // The lower-case spelling shows that the case of a model name does not matter.
    QVERIFY(tool.seriesOfModel(QStringLiteral("merrow rw-k12"), series));
    QCOMPARE(series, QStringLiteral("RZQT02"));
    // Cleared so that the next check proves the series is filled in even when the answer is false.
    series.clear();
    QVERIFY(!tool.seriesOfModel(QStringLiteral("MERROW RZ-L68"), series));
    QCOMPARE(series, QStringLiteral("RZQT02"));
    QCOMPARE(tool.supportedModels().size(), 11);
    QCOMPARE(tool.supportedModels().first(), QStringLiteral("MERROW RZ-M41"));
    QCOMPARE(tool.supportedModels().last(), QStringLiteral("MERROW RW-K12"));
    // Upper case and a suffix after the colon are accepted, while the name with a letter in front
    // is not.
    QVERIFY(tool.isNetDeviceName(QStringLiteral("MERROW_RZQT02_NET:office")));
    QVERIFY(!tool.isNetDeviceName(QStringLiteral("xmerrow_rzqt02_net")));
    QVERIFY(!tool.isUsbDeviceName(QStringLiteral("libusb:001:002")));
}

// Nothing here needs a widget, so the test runs without a display.
QTEST_GUILESS_MAIN(RZQT02DeviceToolTest)
#include "RZQT02DeviceToolTest.moc"
