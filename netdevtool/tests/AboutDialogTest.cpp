// The About dialog and its pieces: fitting values into two lines, the
// licence link (left button only, a regular file in the data folder,
// opened as a local file), the dialog's rows and fixed size, the path
// functions, and the device record's comparison.
#include "ui/AboutDialog.h"
#include "device/DeviceEntry.h"
#include "device/Paths.h"
#include "tests/TestHome.h"
#include "ui/ActivityLabel.h"

#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>

using namespace netdevtool;
using namespace netdevtool::test;

// Receives what QDesktopServices would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Qt calls this by the name given to setUrlHandler, so it must stay a slot named open that
    // takes one QUrl.
    void open(const QUrl &url) { urls << url; }
};

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot it is named after, which then runs once per row. Columns are fetched by name and type,
// so each addColumn must agree with its QFETCH.
class AboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    void wrapText_data();
    void wrapText();
    void wrapLabelTextEdges();
    void rowsLinkAndFixedSize();
    void licenceLink_data();
    void licenceLink();
    void activityLabelButtons();
    void paths_data();
    void paths();
    void deviceEntryComparison();
};

void AboutDialogTest::wrapText_data()
{
    // Every character 8 pixels wide, a label 100 pixels wide (fits: <= 99).
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("wrapped");
    const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    // The first line is expected to hold 13 characters, 104 pixels, so it includes the one that
    // crosses the limit. The last line keeps nine characters and three dots: 12 x 8 = 96 pixels,
    // the most that fits in 99.
    QTest::newRow("30 characters, two lines") << thirty << 2 << QStringLiteral("abcdefghijklm\nrstuvwxyz...");
    QTest::newRow("12 characters fit") << thirty.left(12) << 2 << thirty.left(12);
    QTest::newRow("13 characters: one line, elided from the front")
        << thirty.left(13) << 2 << QStringLiteral("efghijklm...");
    // No text is left after the second line, yet that line is elided, because its own 13
    // characters need 104 pixels.
    QTest::newRow("26 characters, two full lines")
        << thirty.left(26) << 2 << QStringLiteral("abcdefghijklm\nrstuvwxyz...");
    // The last line needs only 4 x 8 = 32 pixels and gets no dots; the full lines before it are
    // never elided.
    QTest::newRow("three lines") << thirty << 3 << QStringLiteral("abcdefghijklm\nnopqrstuvwxyz\n0123");
    QTest::newRow("empty") << QString() << 2 << QString();
}

void AboutDialogTest::wrapText()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    QFETCH(QString, wrapped);
    // A fixed width per character replaces the font metrics, so the expected breaks do not depend
    // on the installed fonts.
    const auto eightEach = [](const QString &s) { return 8 * s.size(); };
    QCOMPARE(AboutDialog::wrapText(text, lines, 100, eightEach), wrapped);
}

void AboutDialogTest::wrapLabelTextEdges()
{
    QLabel label;
    label.resize(60, 20);
    const QString text = QStringLiteral("MERROW RZ/RW系列 扫描配置 MERROW RZ/RW系列 扫描配置");
    QCOMPARE(AboutDialog::wrapLabelText(&label, 0, text), QString());
    // A single line follows Qt's own elision in the label's font, while the last of two lines ends
    // in three plain dots, as checked below.
    QCOMPARE(AboutDialog::wrapLabelText(&label, 1, text),
             QFontMetrics(label.font()).elidedText(text, Qt::ElideRight, 60));
    const QStringList two = AboutDialog::wrapLabelText(&label, 2, text).split(QLatin1Char('\n'));
    QCOMPARE(two.size(), 2);
    QVERIFY(two[1].endsWith(QStringLiteral("...")));
    // 59 is the label's 60 pixels less one, the same rule as 99 for a width of 100.
    QVERIFY(QFontMetrics(label.font()).horizontalAdvance(two[1]) <= 59);
    // A label narrower than one character: the ellipsis line is worn down
    // to nothing instead of looping for ever.
    const auto wide = [](const QString &s) { return 50 * s.size(); };
    // The limit is 9 pixels and a character takes 50. The first line still gets its one character,
    // but not even a single dot fits on the second.
    QCOMPARE(AboutDialog::wrapText(QStringLiteral("abc"), 2, 10, wide), QStringLiteral("a\n"));
}

void AboutDialogTest::rowsLinkAndFixedSize()
{
    AboutDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("AboutDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("关于"));
    // A close button only (Qt adds the title and system menu it needs).
    QVERIFY(dialog.windowFlags().testFlag(Qt::CustomizeWindowHint));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)));
    dialog.setInfoRows(
        {{QStringLiteral("版本号："), QStringLiteral("1.1.1-1+0")}, {QStringLiteral("版权信息："), QString()}});
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    QVERIFY(grid != nullptr);
    auto textAt = [&](int row, int column) {
        QLayoutItem *item = grid->itemAtPosition(row, column);
        auto *label = item ? qobject_cast<QLabel *>(item->widget()) : nullptr;
        // The marker tells a missing label from an empty one: the second row has an empty value
        // and must still have its label.
        return label ? label->text() : QStringLiteral("<none>");
    };
    QCOMPARE(textAt(1, 1), QStringLiteral("版本号："));
    QCOMPARE(textAt(1, 2), QStringLiteral("1.1.1-1+0"));
    QCOMPARE(textAt(2, 1), QStringLiteral("版权信息："));
    QCOMPARE(textAt(2, 2), QString());
    // Two info rows fill grid rows 1 and 2, which puts the licence link in row 3.
    QCOMPARE(textAt(3, 2), QStringLiteral("第三方模块版权信息"));
    // A failed QCOMPARE returns from the test, so the comparison above already guarantees an item
    // at this position.
    auto *link = qobject_cast<ActivityLabel *>(grid->itemAtPosition(3, 2)->widget());
    QVERIFY(link != nullptr);
    QVERIFY(link->font().underline());

    // Shown, closed (only hidden) and shown again: the same fixed size.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QSize size = dialog.size();
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    QCOMPARE(dialog.minimumSize(), size);
    QCOMPARE(dialog.maximumSize(), size);
    QVERIFY(!dialog.close()); // the close is refused, the dialog hides
    QVERIFY(!dialog.isVisible());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), size);
}

void AboutDialogTest::licenceLink_data()
{
    // The word selects what licenceLink puts in place of LICENCE.txt; "missing" matches none of
    // its branches, so nothing is created.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("opens");
    QTest::newRow("regular file") << "file" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("link out of the data folder") << "link out" << false;
    QTest::newRow("link inside the data folder") << "link in" << true;
    QTest::newRow("data folder variable empty") << "empty variable" << false;
}

void AboutDialogTest::licenceLink()
{
    QFETCH(QString, setup);
    QFETCH(bool, opens);
    QTemporaryDir root;
    const QString data = root.path() + QStringLiteral("/data");
    const QString licence = data + QStringLiteral("/LICENCE.txt");
    QVERIFY(QDir().mkpath(data));
    // The empty case passes QByteArray("") and not a null array, because an empty variable and an
    // unset one lead dataDir to different results.
    ScopedEnv env("TESSERACT_DATA_DIR",
                  setup == QLatin1String("empty variable") ? QByteArray("") : QFile::encodeName(data));
    // The file is written for the empty variable too, so that the refusal cannot come from a
    // missing file.
    if (setup == QLatin1String("file") || setup == QLatin1String("empty variable"))
        QVERIFY(writeAll(licence, "text"));
    if (setup == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(licence));
    // Reading a FIFO without a writer would block, so the file type has to be judged without
    // opening it.
    if (setup == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(licence).constData(), 0644), 0);
    if (setup == QLatin1String("link out")) {
        QVERIFY(writeAll(root.path() + QStringLiteral("/secret"), "x"));
        QVERIFY(QFile::link(root.path() + QStringLiteral("/secret"), licence));
    }
    if (setup == QLatin1String("link in")) {
        QVERIFY(writeAll(data + QStringLiteral("/real.txt"), "x"));
        QVERIFY(QFile::link(data + QStringLiteral("/real.txt"), licence));
    }

    UrlCatcher catcher;
    // Takes over file links within this process, so the click reaches the catcher and starts no
    // desktop program.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    AboutDialog dialog;
    // Even without info rows the dialog must offer the link.
    dialog.setInfoRows({});
    auto *link = dialog.findChild<ActivityLabel *>();
    QVERIFY(link != nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
    // Removed ahead of the checks below, since a failing check returns at once and would leave the
    // handler in place.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    if (!opens) {
        QVERIFY(catcher.urls.isEmpty());
        return;
    }
    QCOMPARE(catcher.urls.size(), 1);
    QVERIFY(catcher.urls.first().isLocalFile());
    const QString opened = catcher.urls.first().toLocalFile();
    // The data folder is compared in its resolved form, as the temporary folder may itself be
    // reached through a link.
    QCOMPARE(QFileInfo(opened).path(), QFileInfo(data).canonicalFilePath());
    // The content shows which file was reached: "text" for the plain file, "x" for the target of
    // the inner link.
    QCOMPARE(readAll(opened), setup == QLatin1String("file") ? QByteArray("text") : QByteArray("x"));
}

void AboutDialogTest::activityLabelButtons()
{
    ActivityLabel label;
    QSignalSpy clicked(&label, &ActivityLabel::clicked);
    QTest::mouseClick(&label, Qt::RightButton);
    QTest::mouseClick(&label, Qt::MiddleButton);
    // The spy counts over the whole test, so zero here and one at the end pin the signal to the
    // left button.
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&label, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void AboutDialogTest::paths_data()
{
    QTest::addColumn<QByteArray>("home"); // null: unset
    QTest::addColumn<QByteArray>("dataVariable");
    QTest::addColumn<QString>("deviceDir");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<QString>("tempSuffix");
    QTest::addColumn<QString>("appConfig");
    const QString app = QCoreApplication::applicationDirPath();
    // The null data variable stands for an unset one, which sends dataDir to the program's folder.
    QTest::newRow("home set") << QByteArray("/home/u") << QByteArray() << "/home/u/Documents/Pelo" << app + "/../data"
                              << "/u"
                              << "/home/u/merrow/tool/appconfig";
    QTest::newRow("home unset") << QByteArray() << QByteArray("/opt/d") << ""
                                << "/opt/d"
                                << "/"
                                << "/merrow/tool/appconfig";
    // An empty data variable still counts as set, so the result is empty and not the program's
    // folder.
    QTest::newRow("home empty, data variable empty") << QByteArray("") << QByteArray("") << ""
                                                     << ""
                                                     << "/"
                                                     << "/merrow/tool/appconfig";
    // Joining "/" and "/Documents/Pelo" keeps both slashes. The last section of "/" is empty, so
    // the temporary path ends in a bare slash.
    QTest::newRow("home is the root") << QByteArray("/") << QByteArray("/d") << "//Documents/Pelo"
                                      << "/d"
                                      << "/"
                                      << "//merrow/tool/appconfig";
}

void AboutDialogTest::paths()
{
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, dataVariable);
    QFETCH(QString, deviceDir);
    QFETCH(QString, dataDir);
    QFETCH(QString, tempSuffix);
    QFETCH(QString, appConfig);
    // Both variables must be in place before the first path function is called, as each call reads
    // the environment.
    ScopedEnv h("HOME", home);
    ScopedEnv d("TESSERACT_DATA_DIR", dataVariable);
    QCOMPARE(deviceFileDir(), deviceDir);
    // Qualified because the fetched column of the same name hides the function.
    QCOMPARE(netdevtool::dataDir(), dataDir);
    // The table holds just the ending, because the temporary location differs between machines.
    QCOMPARE(tempDir(), QStandardPaths::writableLocation(QStandardPaths::TempLocation) + tempSuffix);
    QCOMPARE(appConfigDir(), appConfig);
    QCOMPARE(configIniPath(), appConfig + QStringLiteral("/Config.ini"));
    QCOMPARE(userDataDbPath(), appConfig + QStringLiteral("/userdata.db"));
}

void AboutDialogTest::deviceEntryComparison()
{
    const DeviceEntry a{QStringLiteral("n"), QStringLiteral("m"), QStringLiteral("1.2.3.4"), QStringLiteral("HTTP")};
    DeviceEntry b = a;
    QVERIFY(a == b);
    QVERIFY(!(a != b));
    b.protocol = QStringLiteral("HTTPS");
    QVERIFY(a != b);
    // Back to a full copy, so that the name is the only difference in the next check.
    b = a;
    b.name = QStringLiteral("N"); // case counts
    QVERIFY(a != b);
    QVERIFY(DeviceEntry() == DeviceEntry());
}

// Supplies main with the application object that the widgets and applicationDirPath need. The moc
// output is included below because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(AboutDialogTest)
#include "AboutDialogTest.moc"
