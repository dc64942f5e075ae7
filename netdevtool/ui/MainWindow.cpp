// MainWindow.cpp - the device table, the add form and the five slots.
#include "ui/MainWindow.h"

#include "ui/AboutDialog.h"
#include "ui/IpAddrEdit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>

#include <array>
#include <utility>

namespace netdevtool {

namespace {

// Builds a fixed-size window by hand, fills its table once from the device tool, and afterwards
// changes table and tool together when a device is added or deleted. Adding reads the form into a
// DeviceEntry, checks it, passes it to the tool and appends a row only when the tool reports
// success; any other result code is looked up as text for a message box. Deleting uses the address
// cell of the current row as the key. The constructor's order matters, because the slots and the
// table loader use widgets that initUi creates.
const QString kWindowTitle = QStringLiteral("扫描驱动配置");
const QString kOkText = QStringLiteral("确定");

// Dotted decimal, each number 0..255 without leading zeros.
const QString kAddressPattern =
    QStringLiteral("^((25[0-5]|2[0-4]\\d|((1\\d{2})|([1-9]?\\d)))\\.){3}(25[0-5]|2[0-4]\\d|((1\\d{2})|([1-9]?\\d)))$");

// ASCII letters, digits and the CJK ideographs U+4E00..U+9FA5.
const QString kNamePattern = QStringLiteral("[a-zA-Z0-9\\x4e00-\\x9fa5]+");

// An added entry needs the array size raised as well, or the initialiser no longer compiles. The
// texts are narrow literals that addResultMessage decodes as UTF-8, so this source must be
// compiled with a UTF-8 execution character set.
const std::array<std::pair<int, const char *>, 8> kAddResultMessages{{
    {kResultNoIdentity, "网络通信错误!"},
    {kResultFileError, "配置文件无法打开!"},
    {kResultFileDamaged, "配置文件已损坏!"},
    {kResultIpExists, "此IP已存在!"},
    {kResultNoConnection, "无法连接到设备!"},
    {kResultNotListed, "配置文件不存在!"},
    {kResultSeriesListed, "请先删除同系列型号网络设备!"},
    {kResultModelUnsupported, "不支持的设备型号!"},
}};

struct Placed {
    const char *text;
    int x, y, w, h;
};
// Each caption has the same y as the input on its right, so moving a row means changing both this
// table and initUi: 205 is the name row, 340 the protocol row.
const std::array<Placed, 4> kCaptions{{
    {"名称：", 25, 205, 50, 30},
    {"型号：", 25, 250, 50, 30},
    {"IP地址：", 25, 295, 50, 30},
    {"协议：", 25, 340, 50, 30},
}};

// The order must match the header labels in initUi, whose width loop also relies on the address
// column coming last: it fixes columns 0 to 2 and stretches kColumnIp.
enum Column {
    kColumnName,
    kColumnModel,
    kColumnProtocol,
    kColumnIp,
    kColumnCount
};

} // namespace

QString addResultMessage(int code)
{
    for (const auto &[c, text] : kAddResultMessages)
        if (c == code)
            return QString::fromUtf8(text);
    // A code outside the table reaches the failure box as an empty text, which leaves only the
    // box's title and button.
    return QString();
}

// The tool is constructed before the body runs, so initUi can already ask it for the supported
// models. setupUi comes first because initUi adds to its menu bar, and loadDeviceTable comes after
// initUi because it needs the table.
MainWindow::MainWindow(QWidget *parent, quint16 port, const ProbeWaits &waits)
    : QMainWindow(parent), ui(std::make_unique<Ui>()), tool(port, waits)
{
    setupUi();
    initUi();
    initAboutDialog();
    loadDeviceTable();
}

// Defined here because delete needs the complete AboutDialog, which the header only declares.
// Freeing the Ui struct does not delete its widgets; they are children of the window.
MainWindow::~MainWindow() { delete about; }

// The size and title set here are provisional: initUi replaces 800x600 with a fixed 665x440 and
// sets the real title.
void MainWindow::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("MainWindow"));
    resize(800, 600);
    ui->centralwidget = new QWidget(this);
    ui->centralwidget->setObjectName(QStringLiteral("centralwidget"));
    setCentralWidget(ui->centralwidget);
    ui->statusbar = new QStatusBar(this);
    ui->statusbar->setObjectName(QStringLiteral("statusbar"));
    setStatusBar(ui->statusbar);
    ui->menuBar = new QMenuBar(this);
    ui->menuBar->setObjectName(QStringLiteral("menuBar"));
    ui->menuBar->setGeometry(QRect(0, 0, 800, 28));
    setMenuBar(ui->menuBar);
    setWindowTitle(QStringLiteral("MainWindow"));
    // Connects only slots named in the on_object_signal form. The slots of this class are not, so
    // initUi connects them explicitly.
    QMetaObject::connectSlotsByName(this);
}

void MainWindow::initUi()
{
    // Must happen before the window is shown, since changing the flags of a visible widget hides
    // it.
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setWindowTitle(kWindowTitle);
    setFixedSize(665, 440);

    QAction *aboutAction = ui->menuBar->addAction(QStringLiteral("关于"));
    connect(aboutAction, &QAction::triggered, this, &MainWindow::onAbout);

    table = new QTableWidget(this);
    table->setGeometry(25, 35, 615, 150);
    table->setColumnCount(kColumnCount);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("名称"), QStringLiteral("型号"), QStringLiteral("协议"), QStringLiteral("IP地址")});
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(30);
    table->horizontalHeader()->setFixedHeight(30);
    // The fixed columns take 280 + 138 + 57 = 475 of the table's 615 pixels, leaving 140 for the
    // address column, less the frame and the scroll bar.
    const std::array<int, 3> widths{280, 138, 57};
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) {
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::Fixed);
        table->setColumnWidth(c, widths[c]);
    }
    table->horizontalHeader()->setSectionResizeMode(kColumnIp, QHeaderView::Stretch);
    table->verticalScrollBar()->setFixedWidth(15);
    // Without this policy the table would not emit customContextMenuRequested, which opens the
    // delete menu.
    table->setContextMenuPolicy(Qt::CustomContextMenu);

    for (const Placed &c : kCaptions)
        (new QLabel(QString::fromUtf8(c.text), this))->setGeometry(c.x, c.y, c.w, c.h);

    nameEdit = new QLineEdit(this);
    nameEdit->setPlaceholderText(QStringLiteral("可输入中文、英文及数字"));
    nameEdit->setGeometry(100, 205, 280, 30);
    nameEdit->setMaxLength(20);

    modelBox = new QComboBox(this);
    modelBox->setGeometry(100, 250, 280, 30);
    connect(modelBox, &QComboBox::currentTextChanged, this, &MainWindow::onCurrentModelChanaged);

    addressEdit = new IpAddrEdit(this);
    addressEdit->setGeometry(100, 295, 280, 30);

    httpButton = new QRadioButton(QStringLiteral("HTTP"), this);
    httpButton->setGeometry(100, 340, 65, 30);
    // Radio buttons with the same parent exclude each other, so checking one clears the other and
    // onPushButtonAdd needs to read only this one.
    httpButton->setChecked(true);
    httpsButton = new QRadioButton(QStringLiteral("HTTPS"), this);
    httpsButton->setGeometry(190, 340, 80, 30);

    addButton = new QPushButton(QStringLiteral("添加"), this);
    addButton->setGeometry(282, 390, 100, 30);
    connect(addButton, &QPushButton::clicked, this, &MainWindow::onPushButtonAdd);

    contextMenu = new QMenu(this);
    QAction *deleteAction = contextMenu->addAction(QStringLiteral("删除选中项"));
    connect(table, &QWidget::customContextMenuRequested, this, &MainWindow::onShowCustomContextMenu);
    connect(deleteAction, &QAction::triggered, this, &MainWindow::onActionDel);

    // The validator keeps other characters from being typed but still lets the field be empty,
    // hence the separate empty check in onPushButtonAdd. The line edit does not own it; the window
    // does, as its parent.
    nameEdit->setValidator(new QRegExpValidator(QRegExp(kNamePattern, Qt::CaseSensitive, QRegExp::RegExp), this));

    // Filled last on purpose: adding to the empty box selects the first model and emits
    // currentTextChanged, so onCurrentModelChanaged runs at once and needs both radio buttons to
    // exist.
    modelBox->addItems(tool.supportedModels());
}

void MainWindow::initAboutDialog()
{
    about = new AboutDialog;
    about->setWindowTitle(QStringLiteral("关于"));
    about->setInfoRows({
        {QStringLiteral("产品名称："), QStringLiteral("MERROW RZ/RW系列 扫描配置")},
        {QStringLiteral("产品说明："), QStringLiteral("支持RZ/RW系列扫描配置")},
        {QStringLiteral("版本号："), QStringLiteral("1.1.1-1+0")},
        {QStringLiteral("版权信息："), QStringLiteral("Copyright © 2026 Merrow")},
    });
}

void MainWindow::loadDeviceTable()
{
    QList<DeviceEntry> devices;
    tool.listDevices(devices);
    for (const DeviceEntry &e : devices)
        addTableRow(e);
}

void MainWindow::addTableRow(const DeviceEntry &entry)
{
    // The row count before the insertion is the index of the new last row. The table takes
    // ownership of the items.
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, kColumnName, new QTableWidgetItem(entry.name));
    table->setItem(row, kColumnModel, new QTableWidgetItem(entry.model));
    table->setItem(row, kColumnProtocol, new QTableWidgetItem(entry.protocol));
    table->setItem(row, kColumnIp, new QTableWidgetItem(entry.ip));
}

void MainWindow::onAbout()
{
    if (about != nullptr)
        about->exec();
}

void MainWindow::onShowCustomContextMenu(const QPoint &pos)
{
    if (table->currentRow() < 0)
        return;
    contextMenu->exec(table->mapToGlobal(pos));
}

void MainWindow::onActionDel()
{
    const int row = table->currentRow();
    if (row < 0)
        return;
    // The address must be copied out before removeRow, which deletes the row's items.
    const QTableWidgetItem *item = table->item(row, kColumnIp);
    const QString ip = item != nullptr ? item->text() : QString();
    table->removeRow(row);
    tool.deleteDevices({ip});
}

void MainWindow::onCurrentModelChanaged(const QString &model)
{
    QString series;
    if (tool.seriesOfModel(model, series) && series == QLatin1String("RZQT01")) {
        httpButton->setEnabled(false);
        httpsButton->setEnabled(false);
    }
}

void MainWindow::warn(const QString &text)
{
    // Created without standard buttons so that the only button carries the program's own label.
    // exec() blocks until the box is closed.
    QMessageBox box(QMessageBox::Warning, kWindowTitle, text, QMessageBox::NoButton, this);
    QPushButton *ok = box.addButton(kOkText, QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.exec();
}

// The checks stop at the first failure and leave the form as typed; it is cleared only after the
// tool has accepted the device.
void MainWindow::onPushButtonAdd()
{
    DeviceEntry entry;
    entry.name = nameEdit->text();
    entry.model = modelBox->currentText();
    entry.ip = addressEdit->text();
    // The protocol stays empty when onCurrentModelChanaged has disabled the buttons for a model of
    // series RZQT01.
    if (httpButton->isEnabled())
        entry.protocol = httpButton->isChecked() ? QStringLiteral("HTTP") : QStringLiteral("HTTPS");

    if (entry.name.isEmpty()) {
        warn(QStringLiteral("名称不能为空。"));
        return;
    }
    if (entry.model.isEmpty()) {
        warn(QStringLiteral("型号不能为空。"));
        return;
    }
    if (!QRegExp(kAddressPattern, Qt::CaseSensitive, QRegExp::RegExp).exactMatch(entry.ip)) {
        warn(QStringLiteral("请输入格式正确的IP地址。"));
        return;
    }

    // Blocks the window for the length of the probe's waits.
    const int result = tool.addDevice(entry);
    if (result == kResultOk) {
        addTableRow(entry);
        nameEdit->clear();
        modelBox->setCurrentIndex(0);
        addressEdit->setText(QString());
        httpButton->setChecked(true);
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("添加失败"), addResultMessage(result), QMessageBox::Ok,
                    nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Ok)->setText(kOkText);
    box.exec();
}

} // namespace netdevtool
