// The main window: input checks, the add flow against a scripted loopback
// scanner with every failure message, the table on start-up, deleting
// rows, the context menu, the model box and the About action.
#include "ui/MainWindow.h"
#include "device/DeviceFile.h"
#include "tests/ModalWatcher.h"
#include "tests/PatientWaits.h"
#include "tests/ScriptedScanner.h"
#include "tests/TestHome.h"
#include "ui/AboutDialog.h"
#include "ui/IpAddrEdit.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QtTest>

using namespace netdevtool;
using namespace netdevtool::test;

namespace {

// Drives the main window through its widgets and checks both what the user sees and what lands in
// the files under a TestHome. Tests that need files at start-up write them before building the
// window, because its table is filled by the time the constructor returns. Form then finds the
// widgets. A ModalWatcher is created before any click that opens a modal box, since that click
// does not return until the box is closed. Tests of the add flow also pass the window a loopback
// port and the patient waits, so the probe's outcome is decided by the test.
const QByteArray kIdentity = "3A5D&0101&EMU00001";
const QString kWindowTitle = QStringLiteral("扫描驱动配置");

// The window's widgets, found as a user sees them.
struct Form {
    // Finds widgets by type, and by placeholder or label where the window has several of a type. A
    // widget that is not found leaves its pointer null. The widgets belong to the window, so a
    // Form must not outlive it.
    explicit Form(MainWindow &w)
    {
        // The placeholder picks out the name field, because findChildren also descends into the
        // children of child widgets.
        for (QLineEdit *e : w.findChildren<QLineEdit *>())
            if (e->placeholderText() == QStringLiteral("可输入中文、英文及数字"))
                name = e;
        model = w.findChild<QComboBox *>();
        address = w.findChild<IpAddrEdit *>();
        table = w.findChild<QTableWidget *>();
        // The conditional yields one of the two pointers as the target of the assignment. A radio
        // button not labelled HTTP is taken for the HTTPS one.
        for (QRadioButton *b : w.findChildren<QRadioButton *>())
            (b->text() == QStringLiteral("HTTP") ? http : https) = b;
        for (QPushButton *b : w.findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("添加"))
                add = b;
    }
    // Only layoutAndModels checks this. The other tests use the pointers directly, so a changed
    // label or placeholder must be carried over to the constructor.
    bool complete() const { return name && model && address && table && http && https && add; }
    // Needs an item in every cell, the blank protocol cell included, because item() returns null
    // for a cell that was never given one.
    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << table->item(r, c)->text();
        return cells;
    }

    QLineEdit *name = nullptr;
    QComboBox *model = nullptr;
    IpAddrEdit *address = nullptr;
    QTableWidget *table = nullptr;
    QRadioButton *http = nullptr;
    QRadioButton *https = nullptr;
    QPushButton *add = nullptr;
};

} // namespace

// Qt Test runs a slot once for each row of the _data function that shares its name. Every run
// builds its own home and window, so no row sees what another one left behind.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void layoutAndModels();
    void inputChecks_data();
    void inputChecks();
    void nameKeystrokes_data();
    void nameKeystrokes();
    void addFailureShowsItsMessage_data();
    void addFailureShowsItsMessage();
    void successfulAddResetsTheForm();
    void startupListsAndDeleteRemoves();
    void contextMenuOnlyWithACurrentRow();
    void resultMessages_data();
    void resultMessages();
    void aboutShowsTheSameDialogAgain();
};

void MainWindowTest::layoutAndModels()
{
    // Declared before the window and so destroyed after it.
    TestHome home;
    MainWindow w;
    Form f(w);
    QVERIFY(f.complete());
    QCOMPARE(w.windowTitle(), kWindowTitle);
    QCOMPARE(w.size(), QSize(665, 440));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(f.table->geometry(), QRect(25, 35, 615, 150));
    QStringList headers;
    for (int c = 0; c < f.table->columnCount(); ++c)
        headers << f.table->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, QStringList({"名称", "型号", "协议", "IP地址"}));
    QCOMPARE(f.table->rowCount(), 0); // no list file
    QStringList models;
    for (int i = 0; i < f.model->count(); ++i)
        models << f.model->itemText(i);
    // The order counts: successfulAddResetsTheForm picks a model by its index.
    QCOMPARE(models, QStringList({"MERROW RZ-L68", "MERROW RZ-L67", "MERROW RZ-L66", "MERROW RZ-L64", "MERROW RZ-N63",
                                  "MERROW RZ-L61"}));
    // Every model is of series RZQT01, so the protocol choice is off.
    QVERIFY(!f.http->isEnabled());
    QVERIFY(!f.https->isEnabled());
    QVERIFY(f.http->isChecked());
    QCOMPARE(f.name->maxLength(), 20);
    QCOMPARE(w.menuBar()->actions().size(), 1);
    QCOMPARE(w.menuBar()->actions().first()->text(), QStringLiteral("关于"));
}

void MainWindowTest::inputChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("clearModels");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");

    // This row fails all three checks yet expects only the name message, so the name is checked
    // first. Each row below fails a single check.
    QTest::newRow("all empty") << "" << true << ""
                               << "名称不能为空。";
    QTest::newRow("no model") << "a" << true << "1.2.3.4"
                              << "型号不能为空。";
    // A part with a leading zero is refused even though its value is in range: 01 would be 1.
    QTest::newRow("leading zero") << "a" << false << "192.168.01.10"
                                  << "请输入格式正确的IP地址。";
    QTest::newRow("above 255") << "a" << false << "256.1.1.1"
                               << "请输入格式正确的IP地址。";
    QTest::newRow("empty part") << "a" << false << "1.2..4"
                                << "请输入格式正确的IP地址。";
    QTest::newRow("nothing typed") << "a" << false << ""
                                   << "请输入格式正确的IP地址。";
}

void MainWindowTest::inputChecks()
{
    QFETCH(QString, name);
    QFETCH(bool, clearModels);
    QFETCH(QString, address);
    QFETCH(QString, message);

    TestHome home;
    // This scanner would answer properly, so the count of zero connections below shows that the
    // input check stopped the click before the probe.
    ScriptedScanner scanner(identityReply(kIdentity));
    MainWindow w(nullptr, scanner.port(), patientWaits());
    Form f(w);
    f.name->setText(name);
    if (clearModels)
        f.model->clear();
    f.address->setText(address);

    // Must exist before the click: the box runs its own event loop inside click(), and the
    // watcher's timer closes it from there.
    ModalWatcher watcher;
    f.add->click();
    QCOMPARE(watcher.boxes.size(), 1);
    const SeenBox &box = watcher.boxes.first();
    QCOMPARE(box.title, kWindowTitle);
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QStringList({"确定"}));
    // An input warning belongs to the window, unlike the add failure box, which has no parent.
    QCOMPARE(box.parent, static_cast<QWidget *>(&w));
    // Nothing probed, nothing changed.
    QCOMPARE(scanner.connections(), 0);
    QCOMPARE(f.table->rowCount(), 0);
    QCOMPARE(f.name->text(), name);
    // An address with nothing typed reads back as its four empty parts joined by three dots.
    QCOMPARE(f.address->text(), address.isEmpty() ? QStringLiteral("...") : address);
}

void MainWindowTest::nameKeystrokes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("letters and digits") << "Ab9"
                                        << "Ab9";
    QTest::newRow("ideographs") << "扫描仪一"
                                << "扫描仪一";
    // A refused character is dropped alone and typing goes on after it: a, blank, b leaves ab.
    QTest::newRow("blank refused") << "a b"
                                   << "ab";
    QTest::newRow("hyphen refused") << "a-b"
                                    << "ab";
    QTest::newRow("Latin-1 letter refused") << "é1"
                                            << "1";
    // U+9FA6 is the first code point past the accepted range, so this row pins its upper end.
    QTest::newRow("beyond U+9FA5 refused") << "\u9fa6x"
                                           << "x";
    // The letters a to u make 21 characters. The limit of 20 drops the u and keeps a to t.
    QTest::newRow("twenty-first character refused") << "abcdefghijklmnopqrstu"
                                                    << "abcdefghijklmnopqrst";
}

void MainWindowTest::nameKeystrokes()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    TestHome home;
    MainWindow w;
    Form f(w);
    w.show();
    // The window has to be active before the name field can hold the keyboard focus.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    f.name->setFocus();
    // Typed key by key with its text (ideographs have no key code).
    for (QChar c : typed)
        QTest::sendKeyEvent(QTest::Click, f.name, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(f.name->text(), kept);
}

// The setup text selects a branch in the test below. Codes 4 and 6 have no row here;
// resultMessages checks their texts.
void MainWindowTest::addFailureShowsItsMessage_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("no connection") << "closed" << 5 << "无法连接到设备!";
    QTest::newRow("bad identity") << "bad reply" << 1 << "网络通信错误!";
    QTest::newRow("folder cannot be made") << "documents is a file" << 2 << "配置文件无法打开!";
    QTest::newRow("damaged list") << "damaged" << 3 << "配置文件已损坏!";
    QTest::newRow("series listed") << "listed" << 7 << "请先删除同系列型号网络设备!";
    QTest::newRow("foreign model") << "foreign model" << 8 << "不支持的设备型号!";
}

void MainWindowTest::addFailureShowsItsMessage()
{
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, message);
    // Ties the row's code to its text, since the box itself shows only the text.
    QCOMPARE(addResultMessage(code), message);

    TestHome home;
    ScriptedScanner good(identityReply(kIdentity));
    // The good identity has three parts split by &. The fourth part here makes the reply one that
    // the tool must reject.
    ScriptedScanner bad(identityReply("3A5D&0101&EMU00001&X"));
    quint16 port = good.port();
    if (setup == QLatin1String("closed"))
        port = closedPort();
    if (setup == QLatin1String("bad reply"))
        port = bad.port();
    // A plain file in the place of the Documents folder keeps the tool from making its own folder
    // below it, so the add ends with code 2.
    if (setup == QLatin1String("documents is a file"))
        QVERIFY(writeAll(home.path() + QStringLiteral("/Documents"), "not a folder"));
    QByteArray list;
    if (setup == QLatin1String("damaged") || setup == QLatin1String("listed")) {
        list = setup == QLatin1String("damaged") ? QByteArray("{\"IpAddr\"")
                                                 : QByteArray("[{\"IpAddr\": \"10.0.0.2\", \"Name\": \"x\"}]");
        QVERIFY(QDir().mkpath(home.folder()));
        QVERIFY(writeAll(home.listFile(), list));
    }

    MainWindow w(nullptr, port, patientWaits());
    Form f(w);
    // Taken after start-up, because a list written above may already have filled rows.
    const int rows = f.table->rowCount();
    // The box offers only models of the window's own series, so code 8 needs one added by hand. It
    // is appended to the six others and selected at index 7 - 1 = 6.
    if (setup == QLatin1String("foreign model")) {
        f.model->addItem(QStringLiteral("MERROW RW-K12"));
        f.model->setCurrentIndex(f.model->count() - 1);
    }
    const QString model = f.model->currentText();
    f.name->setText(QStringLiteral("扫描仪"));
    f.address->setText(QStringLiteral("127.0.0.1"));

    ModalWatcher watcher;
    f.add->click();
    QCOMPARE(watcher.boxes.size(), 1);
    const SeenBox &box = watcher.boxes.first();
    QCOMPARE(box.title, QStringLiteral("添加失败"));
    QCOMPARE(box.text, message);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.buttons, QStringList({"确定"}));
    QCOMPARE(box.parent, nullptr);
    QVERIFY(box.flags & Qt::MSWindowsFixedSizeDialogHint);
    // The table and the inputs stay; the files are not touched.
    QCOMPARE(f.table->rowCount(), rows);
    QCOMPARE(f.name->text(), QStringLiteral("扫描仪"));
    QCOMPARE(f.model->currentText(), model);
    QCOMPARE(f.address->text(), QStringLiteral("127.0.0.1"));
    // No setup creates this file, so its absence shows that a failed add did not write it.
    QVERIFY(!QFileInfo::exists(home.peloFile()));
    // The list is compared byte for byte, so even a rewrite with the same content but another
    // layout would fail.
    if (!list.isEmpty())
        QCOMPARE(readAll(home.listFile()), list);
}

void MainWindowTest::successfulAddResetsTheForm()
{
    TestHome home;
    ScriptedScanner scanner(identityReply(kIdentity));
    MainWindow w(nullptr, scanner.port(), patientWaits());
    Form f(w);
    f.name->setText(QStringLiteral("前台"));
    // Index 4 is MERROW RZ-N63. A choice other than the first makes the reset to index 0 visible
    // below.
    f.model->setCurrentIndex(4);
    f.address->setText(QStringLiteral("127.0.0.1"));

    ModalWatcher watcher;
    f.add->click();
    // The watcher would have closed and recorded a failure box. Without it, such a box would hold
    // the test inside click().
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(f.table->rowCount(), 1);
    // Columns: name, model, protocol (empty for this series), address.
    QCOMPARE(f.row(0), QStringList({"前台", "MERROW RZ-N63", "", "127.0.0.1"}));
    QCOMPARE(f.name->text(), QString());
    QCOMPARE(f.model->currentIndex(), 0);
    QCOMPARE(f.address->text(), QStringLiteral("..."));
    QVERIFY(f.http->isChecked());
    QVERIFY(!f.http->isEnabled());
    QVERIFY(readAll(home.peloFile()).contains("\"ProductName\": \"MERROW RZ-N63\""));
    // The name the user gives stays out of this file, while the model goes in.
    QVERIFY(!readAll(home.peloFile()).contains("前台"));
}

void MainWindowTest::startupListsAndDeleteRemoves()
{
    TestHome home;
    QVERIFY(QDir().mkpath(home.folder()));
    QVERIFY(writeAll(home.listFile(),
                     "[{\"IpAddr\": \"10.0.0.2\", \"Name\": \"one\", \"ProductName\": \"MERROW RZ-L64\"},"
                     " {\"IpAddr\": \"10.0.0.3\", \"Name\": \"two\", \"ProductName\": \"MERROW RZ-L61\"}]"));
    // Only the existence of this file matters here, so a stub will do.
    QVERIFY(writeAll(home.peloFile(), "{}"));
    MainWindow w;
    Form f(w);
    QCOMPARE(f.table->rowCount(), 2);
    QCOMPARE(f.row(0), QStringList({"one", "MERROW RZ-L64", "", "10.0.0.2"}));
    QCOMPARE(f.row(1), QStringList({"two", "MERROW RZ-L61", "", "10.0.0.3"}));

    // Triggers the menu's first action without opening the menu. The action works on the current
    // row, so that is set first. A failed QVERIFY returns from the lambda only, and the row counts
    // after each call then catch it.
    auto deleteRow = [&](int row) {
        f.table->setCurrentCell(row, 0);
        QMenu *menu = w.findChild<QMenu *>();
        QVERIFY(menu != nullptr);
        menu->actions().first()->trigger();
    };
    deleteRow(0);
    QCOMPARE(f.table->rowCount(), 1);
    QCOMPARE(f.row(0).first(), QStringLiteral("two"));
    QVERIFY(QFileInfo::exists(home.peloFile())); // one device still listed

    // A row whose address the list no longer holds still goes.
    QVERIFY(writeAll(home.listFile(), "[{\"IpAddr\": \"10.0.0.9\"}]"));
    deleteRow(0);
    QCOMPARE(f.table->rowCount(), 0);
    QCOMPARE(readAll(home.listFile()).count("10.0.0.9"), 1);
    QVERIFY(QFileInfo::exists(home.peloFile()));
}

void MainWindowTest::contextMenuOnlyWithACurrentRow()
{
    TestHome home;
    QVERIFY(QDir().mkpath(home.folder()));
    // An entry without a ProductName still gets a row.
    QVERIFY(writeAll(home.listFile(), "[{\"IpAddr\": \"10.0.0.2\", \"Name\": \"one\"}]"));
    MainWindow w;
    Form f(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ModalWatcher watcher;
    // Cell -1, -1 leaves the table without a current row, the state in which no menu may open.
    f.table->setCurrentCell(-1, -1);
    // The menu runs within the request, as the second one shows: after it,
    // none was opened, whatever the machine's pace.
    emit f.table->customContextMenuRequested(QPoint(10, 10));
    QCOMPARE(watcher.menus, 0);
    f.table->setCurrentCell(0, 0);
    emit f.table->customContextMenuRequested(QPoint(10, 10));
    QCOMPARE(watcher.menus, 1);
    QCOMPARE(f.table->rowCount(), 1); // the menu was closed, nothing chosen
}

void MainWindowTest::resultMessages_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Success has no message, and neither have codes outside 1 to 8; the rows 9 and -1 probe both
    // sides of that range.
    QTest::newRow("0") << 0 << "";
    QTest::newRow("1") << 1 << "网络通信错误!";
    QTest::newRow("2") << 2 << "配置文件无法打开!";
    QTest::newRow("3") << 3 << "配置文件已损坏!";
    QTest::newRow("4") << 4 << "此IP已存在!";
    QTest::newRow("5") << 5 << "无法连接到设备!";
    QTest::newRow("6") << 6 << "配置文件不存在!";
    QTest::newRow("7") << 7 << "请先删除同系列型号网络设备!";
    QTest::newRow("8") << 8 << "不支持的设备型号!";
    QTest::newRow("9") << 9 << "";
    QTest::newRow("-1") << -1 << "";
}

void MainWindowTest::resultMessages()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QCOMPARE(addResultMessage(code), message);
}

void MainWindowTest::aboutShowsTheSameDialogAgain()
{
    TestHome home;
    MainWindow w;
    // The window holds one About dialog from the start. Closing it only hides it, so the pointer
    // is still good after both rounds.
    QVERIFY(w.aboutDialog() != nullptr);
    QCOMPARE(w.aboutDialog()->windowTitle(), QStringLiteral("关于"));
    ModalWatcher watcher;
    QAction *about = w.menuBar()->actions().first();
    about->trigger();
    about->trigger();
    QCOMPARE(watcher.dialogSizes.size(), 2);
    // Equal sizes show that reopening the dialog does not change its layout.
    QCOMPARE(watcher.dialogSizes[0], watcher.dialogSizes[1]);
    QVERIFY(!w.aboutDialog()->isVisible());
}

// The tests create widgets, which need the full QApplication that this macro sets up.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
