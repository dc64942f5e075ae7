// The RZQT01 device tool against a scripted loopback scanner: the bytes of
// the list file and of Pelo.json after an add, every failure of the add,
// listing, selecting, deleting, the probe's handling of the reply and which
// of its waits ends a probe. Every wait a row is not about is patient, so
// that no verdict depends on how soon the scanner's process runs.
#include "device/KMDeviceTool.h"
#include "device/ProbeReply.h"
#include "device/RZSeriesDeviceTool.h"
#include "tests/PatientWaits.h"
#include "tests/ScriptedScanner.h"
#include "tests/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

using namespace netdevtool;
using namespace netdevtool::test;

// Lets ProbeEnd be stored in a QVariant, which addColumn and QFETCH need for the end column of
// probeEnds. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(netdevtool::ProbeEnd)

namespace netdevtool {

// The name of a probe's end in a failed comparison.
char *toString(ProbeEnd end)
{
    // The enum value is the index, so the names must keep the order of ProbeEnd, and a new
    // enumerator needs a name here or the lookup runs past the array. QCOMPARE finds this function
    // through the enum's namespace and frees the returned string with delete[], which is why it is
    // a qstrdup copy.
    static const char *const kNames[] = {"None", "NoConnection", "ChunkWait", "ReplyWait", "ReadError", "Reply"};
    return qstrdup(kNames[static_cast<int>(end)]);
}

} // namespace netdevtool

namespace {

// Vendor ID, product ID and serial number, separated by '&'. They come back as VID, PID and
// SerialNo in the files.
const QByteArray kIdentity = "3A5D&0101&EMU00001";

// Pelo.json as the driver and the backend expect it, written out by hand.
QByteArray expectedPelo(const QString &product, const QString &ip, int port,
                        const QString &serial = QStringLiteral("EMU00001"))
{
    // Spelled out as text, not built with a JSON class, so that key order, indentation and the
    // final newline are compared too. The multi-argument arg fills all places in one pass, so a
    // '%' in a value is not taken for another placeholder. %1 serves both DeviceName and
    // ProductName.
    return QStringLiteral("{\n"
                          "    \"Capability\": 3,\n"
                          "    \"DeviceName\": \"%1\",\n"
                          "    \"DeviceType\": 0,\n"
                          "    \"IpAddr\": \"%2\",\n"
                          "    \"IpV6Addr\": \"\",\n"
                          "    \"LoginUser\": \"\",\n"
                          "    \"MacAddr\": \"\",\n"
                          "    \"PID\": \"0101\",\n"
                          "    \"ProductName\": \"%1\",\n"
                          "    \"ScSiPort\": %3,\n"
                          "    \"SerialNo\": \"%4\",\n"
                          "    \"VID\": \"3A5D\",\n"
                          "    \"VendorName\": \"Merrow\"\n"
                          "}\n")
        .arg(product, ip, QString::number(port), serial)
        .toUtf8();
}

// The list file with one device: one level deeper, with "Name".
QByteArray expectedList(const QString &name, const QString &product, const QString &ip, int port)
{
    // The placeholders are numbered differently from expectedPelo: %1 is the name here and %2 the
    // product. "Name" stands between "MacAddr" and "PID" because the keys are in alphabetical
    // order.
    return QStringLiteral("[\n"
                          "    {\n"
                          "        \"Capability\": 3,\n"
                          "        \"DeviceName\": \"%2\",\n"
                          "        \"DeviceType\": 0,\n"
                          "        \"IpAddr\": \"%3\",\n"
                          "        \"IpV6Addr\": \"\",\n"
                          "        \"LoginUser\": \"\",\n"
                          "        \"MacAddr\": \"\",\n"
                          "        \"Name\": \"%1\",\n"
                          "        \"PID\": \"0101\",\n"
                          "        \"ProductName\": \"%2\",\n"
                          "        \"ScSiPort\": %4,\n"
                          "        \"SerialNo\": \"EMU00001\",\n"
                          "        \"VID\": \"3A5D\",\n"
                          "        \"VendorName\": \"Merrow\"\n"
                          "    }\n"
                          "]\n")
        .arg(name, product, ip, QString::number(port))
        .toUtf8();
}

DeviceEntry entry(const QString &name, const QString &model = QStringLiteral("MERROW RZ-L68"),
                  const QString &ip = QStringLiteral("127.0.0.1"))
{
    // The last member stays empty, as it does in the entries that listDevices gives back.
    return DeviceEntry{name, model, ip, QString()};
}

// lstat looks at a link itself and not at its target, so S_ISREG on the result tells a real file
// from a link. A path that cannot be read gives 0, which is not a regular file either.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

} // namespace

// Each test function sets up its own home folder or HOME value, and its own scanner where it
// probes, so rows cannot see each other's list or connection count. The numeric results are
// compared as plain ints; the facade turns some of them into others, which facadeFoldsResults
// checks.
class KMDeviceToolTest : public QObject {
    Q_OBJECT

private slots:
    void addWritesListAndDeviceFileByteForByte();
    void productNameRule_data();
    void productNameRule();
    void addFailures_data();
    void addFailures();
    void probeReplies_data();
    void probeReplies();
    void shippedWaits();
    void probeEnds_data();
    void probeEnds();
    void unsetHomeFailsWithoutTouchingTheRoot();
    void listDeleteAndDeviceFile();
    void damagedListIsReportedAndKept_data();
    void damagedListIsReportedAndKept();
    void selectTakesTheLastMatchWithoutName();
    void seriesOfModel_data();
    void seriesOfModel();
    void facadeFoldsResults();
};

void KMDeviceToolTest::addWritesListAndDeviceFileByteForByte()
{
    TestHome home;
    ScriptedScanner scanner(identityReply(kIdentity));
    // The tool is pointed at the scanner's port, and the same number must then appear as ScSiPort
    // in both files.
    KMDeviceTool tool(scanner.port(), patientWaits());

    QList<DeviceEntry> none;
    // For listing, a missing list file is success with no devices. Selecting and deleting return 2
    // in the same state, as listDeleteAndDeviceFile shows.
    QCOMPARE(tool.listDevices(none), 0); // no list file yet
    QVERIFY(none.isEmpty());

    QCOMPARE(tool.addDevice(entry(QStringLiteral("办公室1"))), 0);
    QCOMPARE(readAll(home.listFile()), expectedList(QStringLiteral("办公室1"), QStringLiteral("MERROW RZ-L68"),
                                                    QStringLiteral("127.0.0.1"), scanner.port()));
    // Pelo.json holds the same device without the name the user gave it.
    QCOMPARE(readAll(home.peloFile()),
             expectedPelo(QStringLiteral("MERROW RZ-L68"), QStringLiteral("127.0.0.1"), scanner.port()));
    QCOMPARE(scanner.connections(), 1);

    // What the driver insists on: files not writable by others, in a folder
    // not writable by others; no temporary file left beside them.
    QCOMPARE(modeOf(home.peloFile()) & 07777, mode_t(0644));
    QCOMPARE(modeOf(home.listFile()) & 07777, mode_t(0644));
    QVERIFY(S_ISREG(modeOf(home.peloFile())));
    // 0022 are the write bits of group and others; neither may be set on the folder.
    QCOMPARE(modeOf(home.folder()) & 0022, mode_t(0));
    // Hidden and System are included so that a leftover temporary file starting with a dot would
    // be listed as well.
    QStringList files = QDir(home.folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // In a case-sensitive sort 'P' comes before 'm', which gives the order expected below.
    files.sort(Qt::CaseSensitive);
    QCOMPARE(files, QStringList({QStringLiteral("Pelo.json"), QStringLiteral("merrow_rzqt01_net.json")}));

    QList<DeviceEntry> listed;
    QCOMPARE(tool.listDevices(listed), 0);
    QCOMPARE(listed, QList<DeviceEntry>({DeviceEntry{QStringLiteral("办公室1"), QStringLiteral("MERROW RZ-L68"),
                                                     QStringLiteral("127.0.0.1"), QString()}}));
}

// The prefix is looked for at the start only and in any case, and the model's own spelling is
// kept. Without it, "MERROW " is put in front.
void KMDeviceToolTest::productNameRule_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("product");
    QTest::newRow("listed model") << QStringLiteral("MERROW RZ-L61") << QStringLiteral("MERROW RZ-L61");
    QTest::newRow("lower-case prefix") << QStringLiteral("merrow rz-l64") << QStringLiteral("merrow rz-l64");
    // The prefix counts even when no blank follows it.
    QTest::newRow("mixed-case prefix, no blank") << QStringLiteral("MeRrOwX") << QStringLiteral("MeRrOwX");
    QTest::newRow("no prefix") << QStringLiteral("RZ-L66") << QStringLiteral("MERROW RZ-L66");
    // MERROW further back does not count, so the name ends up with it twice.
    QTest::newRow("prefix later") << QStringLiteral("X MERROW") << QStringLiteral("MERROW X MERROW");
}

void KMDeviceToolTest::productNameRule()
{
    QFETCH(QString, model);
    QFETCH(QString, product);
    // First the rule by itself, then its result as it reaches Pelo.json.
    QCOMPARE(productNameFor(model), product);

    // Through a real add (the tool itself takes any model; the facade checks).
    TestHome home;
    ScriptedScanner scanner(identityReply(kIdentity));
    KMDeviceTool tool(scanner.port(), patientWaits());
    QCOMPARE(tool.addDevice(entry(QStringLiteral("n"), model)), 0);
    QCOMPARE(readAll(home.peloFile()), expectedPelo(product, QStringLiteral("127.0.0.1"), scanner.port()));
}

void KMDeviceToolTest::addFailures_data()
{
    QTest::addColumn<QByteArray>("listBefore"); // null: no list file
    QTest::addColumn<bool>("scannerAnswers");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("probes");

    // The listed device has another model, name and address than the one added later. The last row
    // still expects 7, so it is the series that may be listed only once.
    const QByteArray oneDevice =
        expectedList(QStringLiteral("old"), QStringLiteral("MERROW RZ-L67"), QStringLiteral("10.0.0.9"), 5549);
    // With no connection the result is 5 whatever the list holds; the next row has a valid list
    // and gets the same.
    QTest::newRow("nothing listens") << QByteArray() << false << 5 << 0;
    QTest::newRow("nothing listens, list kept") << oneDevice << false << 5 << 0;
    // An empty array is not a null one: this row writes a file of zero bytes, while QByteArray()
    // above writes none.
    QTest::newRow("empty list file") << QByteArray("") << true << 3 << 1;
    // One probe although the list is unusable: the scanner is asked before a bad list ends the
    // add.
    QTest::newRow("not JSON") << QByteArray("[{") << true << 3 << 1;
    QTest::newRow("object instead of array") << QByteArray("{}") << true << 3 << 1;
    QTest::newRow("array of numbers") << QByteArray("[1]") << true << 3 << 1;
    QTest::newRow("series already listed") << oneDevice << true << 7 << 1;
}

void KMDeviceToolTest::addFailures()
{
    QFETCH(QByteArray, listBefore);
    QFETCH(bool, scannerAnswers);
    QFETCH(int, result);
    QFETCH(int, probes);

    TestHome home;
    // isNull and not isEmpty, or the row with the empty list file would run without a file.
    if (!listBefore.isNull()) {
        QVERIFY(QDir().mkpath(home.folder()));
        QVERIFY(writeAll(home.listFile(), listBefore));
    }
    ScriptedScanner scanner(identityReply(kIdentity));
    // The scanner runs in every row, even when the tool is sent to a closed port, so its
    // connection count can be compared with 0.
    KMDeviceTool tool(scannerAnswers ? scanner.port() : closedPort(), patientWaits());

    QCOMPARE(tool.addDevice(entry(QStringLiteral("new"), QStringLiteral("MERROW RZ-L68"))), result);
    // The probe itself succeeds in the rows that end with 3 or 7; there the add fails afterwards,
    // on the list.
    QCOMPARE(tool.lastProbeEnd(), scannerAnswers ? ProbeEnd::Reply : ProbeEnd::NoConnection);
    QCOMPARE(scanner.connections(), probes);
    // Nothing written: the list as it was, no Pelo.json.
    if (listBefore.isNull())
        QVERIFY(!QFileInfo::exists(home.listFile()));
    else
        QCOMPARE(readAll(home.listFile()), listBefore);
    // The add may not leave a current device behind that the list does not contain.
    QVERIFY(!QFileInfo::exists(home.peloFile()));
}

void KMDeviceToolTest::probeReplies_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("serial");

    const QByteArray full = identityReply(kIdentity);
    QTest::newRow("one piece") << QList<QByteArray>{full} << 0 << QStringLiteral("EMU00001");
    // Cut after 9 bytes, just behind "3A5D&0101", so the tool has to wait for the serial number
    // and join the pieces.
    QTest::newRow("two pieces") << QList<QByteArray>{full.left(9), full.mid(9)} << 0 << QStringLiteral("EMU00001");
    // Four, one, four, one and 17 characters make exactly 27 bytes, so the serial number ends at Q
    // and the five bytes behind it are ignored.
    QTest::newRow("more than 27 bytes") << QList<QByteArray>{QByteArray("3A5D&0101&ABCDEFGHIJKLMNOPQ") + "RSTUV"} << 0
                                        << QStringLiteral("ABCDEFGHIJKLMNOPQ");
    // Hex digits may be in either case, and the serial number may hold letters, digits, '-', '_'
    // and '.'.
    QTest::newRow("serial with - _ .") << QList<QByteArray>{identityReply("3a5d&01fF&A-b_c.9")} << 0
                                       << QStringLiteral("A-b_c.9");
    // From here on the replies arrive complete but fail the check, so each expects 1 and no serial
    // number.
    QTest::newRow("two fields") << QList<QByteArray>{identityReply("3A5D&0101")} << 1 << QString();
    QTest::newRow("four fields") << QList<QByteArray>{identityReply("3A5D&0101&EMU&X")} << 1 << QString();
    QTest::newRow("empty serial") << QList<QByteArray>{identityReply("3A5D&0101&")} << 1 << QString();
    QTest::newRow("VID not hex") << QList<QByteArray>{identityReply("3A5G&0101&EMU00001")} << 1 << QString();
    // The reply still has three fields; only the length of the product ID is wrong, five digits
    // where four are accepted.
    QTest::newRow("PID of five digits") << QList<QByteArray>{identityReply("3A5D&01010&EMU0001")} << 1 << QString();
    QTest::newRow("quote in serial") << QList<QByteArray>{identityReply("3A5D&0101&EMU\"x")} << 1 << QString();
    QTest::newRow("blank in serial") << QList<QByteArray>{identityReply("3A5D&0101&EMU 01")} << 1 << QString();
    // The serial number is one accented letter, two UTF-8 bytes that are both outside ASCII.
    QTest::newRow("not ASCII") << QList<QByteArray>{identityReply("3A5D&0101&\xc3\xa9")} << 1 << QString();
    QTest::newRow("busy text") << QList<QByteArray>{identityReply("BUSY")} << 1 << QString();
    // The length argument fixes the first part at 7 bytes, and 20 zero bytes fill it up to 27. The
    // read therefore completes, and the missing fields make the check fail.
    QTest::newRow("zero byte inside a field")
        << QList<QByteArray>{QByteArray("3A5D&01", 7) + QByteArray(20, '\0')} << 1 << QString();
}

void KMDeviceToolTest::probeReplies()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, result);
    QFETCH(QString, serial);

    std::vector<Chunk> script;
    // The first piece goes out at once and each later one after 30 ms, so that the pieces do not
    // arrive as a single read.
    for (int i = 0; i < chunks.size(); ++i)
        script.push_back({chunks[i], i == 0 ? 0 : 30});
    TestHome home;
    ScriptedScanner scanner(script);
    KMDeviceTool tool(scanner.port(), patientWaits());
    QCOMPARE(tool.addDevice(entry(QStringLiteral("n"))), result);
    // lastProbeEnd tells how the reading ended, not whether the content was accepted: rows with
    // result 1 also end in Reply.
    QCOMPARE(tool.lastProbeEnd(), ProbeEnd::Reply); // 27 bytes, then the check
    if (result == 0) {
        const QByteArray pelo = readAll(home.peloFile());
        // The closing quote, comma and newline are part of the search, so a serial number with
        // extra characters behind it would not match.
        QVERIFY2(pelo.contains("\"SerialNo\": \"" + serial.toUtf8() + "\",\n"), pelo.constData());
    } else {
        // A rejected reply may create neither file.
        QVERIFY(!QFileInfo::exists(home.listFile()));
        QVERIFY(!QFileInfo::exists(home.peloFile()));
    }
}

void KMDeviceToolTest::shippedWaits()
{
    // What the tool, the facade and the window probe with when no test sets
    // the waits.
    const ProbeWaits shipped;
    // The other tests pass their own waits or do not look at them, so a changed default would go
    // unnoticed without these four values.
    QCOMPARE(shipped.connectMs, 1000);
    QCOMPARE(shipped.chunkMs, 100);
    QCOMPARE(shipped.replyMs, 1000);
    QCOMPARE(shipped.disconnectMs, 1000);
}

void KMDeviceToolTest::probeEnds_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("pauseMs"); // before every chunk but the first
    QTest::addColumn<bool>("hangUp"); // after the chunks; else held open
    QTest::addColumn<int>("chunkWaitMs");
    QTest::addColumn<int>("replyWaitMs");
    QTest::addColumn<ProbeEnd>("end");

    // Each row leaves only one way to end the probe: the scanner never
    // completes the reply, and every other wait is patient. A scanner held
    // back by a loaded machine only makes that end come later.
    const QByteArray full = identityReply(kIdentity);
    // One byte per chunk and one byte short of a full reply, so the probe cannot end with Reply.
    QList<QByteArray> trickle;
    for (int i = 0; i < kProbeReplyLength - 1; ++i)
        trickle << full.mid(i, 1);
    // Taken from the defaults, so the two silent rows run with the chunk wait that the tool really
    // uses.
    const int shippedChunk = ProbeWaits{}.chunkMs;
    // The connection succeeds but no byte follows, so the chunk wait runs out long before the
    // reply wait.
    QTest::newRow("silent scanner") << QList<QByteArray>{} << 0 << false << shippedChunk << kPatientWaitMs
                                    << ProbeEnd::ChunkWait;
    QTest::newRow("short reply, then silence")
        << QList<QByteArray>{full.left(20)} << 0 << false << shippedChunk << kPatientWaitMs << ProbeEnd::ChunkWait;
    // Byte by byte, each well within the chunk wait: the reply wait cuts
    // the scanner off.
    QTest::newRow("trickling scanner") << trickle << 20 << false << kPatientWaitMs << 300 << ProbeEnd::ReplyWait;
    // Both waits are patient, so only the closed connection can end the read.
    QTest::newRow("short reply, then the scanner hangs up")
        << QList<QByteArray>{full.left(20)} << 0 << true << kPatientWaitMs << kPatientWaitMs << ProbeEnd::ReadError;
}

void KMDeviceToolTest::probeEnds()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, pauseMs);
    QFETCH(bool, hangUp);
    QFETCH(int, chunkWaitMs);
    QFETCH(int, replyWaitMs);
    QFETCH(ProbeEnd, end);

    std::vector<Chunk> script;
    for (int i = 0; i < chunks.size(); ++i)
        script.push_back({chunks[i], i == 0 ? 0 : pauseMs});
    TestHome home;
    ScriptedScanner scanner(script, hangUp ? AfterScript::HangUp : AfterScript::Hold);
    // Starts from patient waits and replaces just the two that the row names; connecting and
    // disconnecting stay patient.
    ProbeWaits waits = patientWaits();
    waits.chunkMs = chunkWaitMs;
    waits.replyMs = replyWaitMs;
    KMDeviceTool tool(scanner.port(), waits);
    // None until the first probe has run.
    QCOMPARE(tool.lastProbeEnd(), ProbeEnd::None);
    // Every way of ending without a full reply gives the same result 1, so only lastProbeEnd tells
    // the rows apart.
    QCOMPARE(tool.addDevice(entry(QStringLiteral("n"))), 1);
    QCOMPARE(tool.lastProbeEnd(), end);
    // One connection: the tool does not try again after a failed probe.
    QCOMPARE(scanner.connections(), 1);
    QVERIFY(!QFileInfo::exists(home.listFile()));
    QVERIFY(!QFileInfo::exists(home.peloFile()));
}

void KMDeviceToolTest::unsetHomeFailsWithoutTouchingTheRoot()
{
    // Runs once with a null value and once with an empty one. Both must give 2 from all four
    // calls.
    for (const QByteArray &value : {QByteArray(), QByteArray("")}) {
        ScopedEnv noHome("HOME", value);
        ScriptedScanner scanner(identityReply(kIdentity));
        KMDeviceTool tool(scanner.port(), patientWaits());
        QList<DeviceEntry> listed;
        // Unlike a missing list file, which lists as empty with 0, a missing home is an error for
        // listing too.
        QCOMPARE(tool.listDevices(listed), 2);
        QCOMPARE(tool.addDevice(entry(QStringLiteral("n"))), 2);
        QCOMPARE(tool.selectDevice(QStringLiteral("127.0.0.1")), 2);
        QCOMPARE(tool.deleteDevices({QStringLiteral("127.0.0.1")}), 2);
        // An empty home put in front of the folder's path would lead to this place directly under
        // the root.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/Documents/Pelo")));
    }
}

void KMDeviceToolTest::listDeleteAndDeviceFile()
{
    TestHome home;
    ScriptedScanner scanner(identityReply(kIdentity));
    KMDeviceTool tool(scanner.port(), patientWaits());

    // No list file: deleting and selecting fail with 2.
    QCOMPARE(tool.deleteDevices({QStringLiteral("127.0.0.1")}), 2);
    QCOMPARE(tool.selectDevice(QStringLiteral("127.0.0.1")), 2);

    QCOMPARE(tool.addDevice(entry(QStringLiteral("a"))), 0);
    // Both files are kept as bytes to show below that a delete without a match changes neither.
    const QByteArray list = readAll(home.listFile());
    const QByteArray pelo = readAll(home.peloFile());

    // An address that is not listed: the list is rewritten unchanged and
    // the current device stays.
    QCOMPARE(tool.deleteDevices({QStringLiteral("10.1.1.1")}), 0);
    QCOMPARE(readAll(home.listFile()), list);
    QCOMPARE(readAll(home.peloFile()), pelo);
    // Selecting an unlisted address is an error, 6, although deleting one succeeds with 0.
    QCOMPARE(tool.selectDevice(QStringLiteral("10.1.1.1")), 6);

    // The only device: the list becomes the empty array, Pelo.json goes.
    QCOMPARE(tool.deleteDevices({QStringLiteral("127.0.0.1")}), 0);
    // Deleting the last device leaves the brackets on two lines, while clearDevices below writes
    // "[]" without a newline. Both forms are compared exactly.
    QCOMPARE(readAll(home.listFile()), QByteArray("[\n]\n"));
    QVERIFY(!QFileInfo::exists(home.peloFile()));
    QList<DeviceEntry> listed;
    // The emptied file is still a valid list, so listing gives 0 and not 3.
    QCOMPARE(tool.listDevices(listed), 0);
    QVERIFY(listed.isEmpty());

    // Deleting from an empty list removes a Pelo.json left by someone else.
    QVERIFY(writeAll(home.peloFile(), pelo));
    QCOMPARE(tool.deleteDevices({QStringLiteral("127.0.0.1")}), 0);
    QVERIFY(!QFileInfo::exists(home.peloFile()));

    // Clearing: "[]" and no Pelo.json.
    QCOMPARE(tool.addDevice(entry(QStringLiteral("b"))), 0);
    tool.clearDevices();
    QCOMPARE(readAll(home.listFile()), QByteArray("[]"));
    QVERIFY(!QFileInfo::exists(home.peloFile()));
}

void KMDeviceToolTest::damagedListIsReportedAndKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("zero bytes") << QByteArray("");
    // Ends in the middle of a string, as a partly written file would.
    QTest::newRow("truncated") << QByteArray("[\n    {\n        \"IpAddr\": \"10.0");
    QTest::newRow("object") << QByteArray("{\"IpAddr\": \"127.0.0.1\"}");
    // Valid JSON and an array, but its element is not an object.
    QTest::newRow("string element") << QByteArray("[\"127.0.0.1\"]");
    // The two brackets make the file two bytes longer than the limit. The content is a valid empty
    // array, so only the size can be the reason for the 3.
    QTest::newRow("oversized") << QByteArray("[") + QByteArray(kListFileMaxBytes, ' ') + "]";
}

void KMDeviceToolTest::damagedListIsReportedAndKept()
{
    QFETCH(QByteArray, content);
    TestHome home;
    QVERIFY(QDir().mkpath(home.folder()));
    QVERIFY(writeAll(home.listFile(), content));
    // None of the calls below probes, so the tool gets a closed port.
    KMDeviceTool tool(closedPort());
    QList<DeviceEntry> listed;
    // Listing, selecting and deleting all report 3 for a list they cannot use.
    QCOMPARE(tool.listDevices(listed), 3);
    QVERIFY(listed.isEmpty());
    QCOMPARE(tool.selectDevice(QStringLiteral("127.0.0.1")), 3);
    QCOMPARE(tool.deleteDevices({QStringLiteral("127.0.0.1")}), 3);
    // Even the delete, which rewrites a good list, must leave the bytes alone, so the user's data
    // can still be recovered.
    QCOMPARE(readAll(home.listFile()), content);
    QVERIFY(!QFileInfo::exists(home.peloFile()));
}

void KMDeviceToolTest::selectTakesTheLastMatchWithoutName()
{
    TestHome home;
    QVERIFY(QDir().mkpath(home.folder()));
    // Written by hand: two entries for one address, members of wrong types.
    QVERIFY(writeAll(home.listFile(), "[{\"IpAddr\": \"10.0.0.5\", \"Name\": \"first\", \"SerialNo\": \"A\"},"
                                      " {\"IpAddr\": 7, \"Name\": \"number address\"},"
                                      " {\"IpAddr\": \"10.0.0.5\", \"Name\": \"second\", \"SerialNo\": \"B\"}]"));
    KMDeviceTool tool(closedPort());
    QList<DeviceEntry> listed;
    QCOMPARE(tool.listDevices(listed), 0);
    // The entry whose address is a number still counts as a device; only its address comes out
    // empty.
    QCOMPARE(listed.size(), 3);
    QCOMPARE(listed[1].ip, QString()); // not a string: empty
    QCOMPARE(tool.selectDevice(QStringLiteral("10.0.0.5")), 0);
    // SerialNo "B" shows that the last match is taken. "Name" is left out, and members the entry
    // lacks are not filled in.
    QCOMPARE(readAll(home.peloFile()), QByteArray("{\n    \"IpAddr\": \"10.0.0.5\",\n    \"SerialNo\": \"B\"\n}\n"));

    // A link where Pelo.json goes is replaced, not written through.
    const QString elsewhere = home.path() + QStringLiteral("/elsewhere");
    QVERIFY(writeAll(elsewhere, "keep"));
    // The file from the first select has to go first, because QFile::link does not replace an
    // existing file.
    QVERIFY(QFile::remove(home.peloFile()));
    QVERIFY(QFile::link(elsewhere, home.peloFile()));
    QCOMPARE(tool.selectDevice(QStringLiteral("10.0.0.5")), 0);
    QCOMPARE(readAll(elsewhere), QByteArray("keep"));
    // Pelo.json is a regular file again. modeOf does not follow links, so a link left in place
    // would fail here.
    QVERIFY(S_ISREG(modeOf(home.peloFile())));
}

void KMDeviceToolTest::seriesOfModel_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("ours");
    QTest::newRow("listed") << QStringLiteral("MERROW RZ-N63") << true;
    QTest::newRow("other case") << QStringLiteral("merrow rz-l61") << true;
    QTest::newRow("newer line") << QStringLiteral("MERROW RW-K12") << false;
    QTest::newRow("empty") << QString() << false;
}

void KMDeviceToolTest::seriesOfModel()
{
    QFETCH(QString, model);
    QFETCH(bool, ours);
    TestHome home;
    KMDeviceTool tool;
    // A start value that is no series name, so that a call which leaves the argument alone would
    // show.
    QString series = QStringLiteral("unchanged");
    QCOMPARE(tool.seriesOfModel(model, series), ours);
    // The series is set even for a model that is not ours, so a caller has to go by the returned
    // bool.
    QCOMPARE(series, QStringLiteral("RZQT01"));
    // The order of the models is compared as well.
    QCOMPARE(tool.supportedModels(), QStringList({QStringLiteral("MERROW RZ-L68"), QStringLiteral("MERROW RZ-L67"),
                                                  QStringLiteral("MERROW RZ-L66"), QStringLiteral("MERROW RZ-L64"),
                                                  QStringLiteral("MERROW RZ-N63"), QStringLiteral("MERROW RZ-L61")}));
    QVERIFY(tool.isUsbDeviceName(QStringLiteral("merrow:libusb:001:004")));
    QVERIFY(!tool.isUsbDeviceName(QStringLiteral("LIBUSB:001:004")));
    QVERIFY(tool.isNetDeviceName(QStringLiteral("merrow:netscan:3A5D:0101")));
    QVERIFY(!tool.isNetDeviceName(QStringLiteral("NETSCAN")));
}

void KMDeviceToolTest::facadeFoldsResults()
{
    TestHome home;
    ScriptedScanner scanner(identityReply(kIdentity));
    RZSeriesDeviceTool facade(scanner.port(), patientWaits());

    // A foreign model is refused before any probe.
    QCOMPARE(facade.addDevice(entry(QStringLiteral("n"), QStringLiteral("MERROW RW-K12"))), 8);
    QCOMPARE(scanner.connections(), 0);
    // There is no list file yet. The facade reports 6, the result for an unlisted address, where
    // the tool itself gives 2.
    QCOMPARE(facade.selectDevice(QStringLiteral("127.0.0.1")), 6);    // 2 from the tool
    QCOMPARE(facade.deleteDevices({QStringLiteral("127.0.0.1")}), 0); // 2 from the tool
    QVERIFY(!facade.isNetDeviceName(QStringLiteral("netscan")));

    QVERIFY(QDir().mkpath(home.folder()));
    QVERIFY(writeAll(home.listFile(), "{"));
    QList<DeviceEntry> listed;
    // The facade hides a damaged list when listing, but the add in the next line passes the 3 on.
    QCOMPARE(facade.listDevices(listed), 0); // 3 from the tool
    // The lower-case model gets past the facade's check, so this add reaches the scanner and then
    // fails on the damaged list.
    QCOMPARE(facade.addDevice(entry(QStringLiteral("n"), QStringLiteral("merrow rz-l68"))), 3);
    // Counts the whole test: the refused add made no connection and this one made the first.
    QCOMPARE(scanner.connections(), 1);
}

// Nothing here uses a widget, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(KMDeviceToolTest)
#include "KMDeviceToolTest.moc"
