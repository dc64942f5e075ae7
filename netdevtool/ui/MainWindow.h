// MainWindow.h - the tool's only window: the table of configured network
// scanners and the form that adds one.
//
// The window validates input, hands all device work to its device tool,
// turns result codes into messages and keeps the table in step with the
// tool. It keeps no list of its own: the table is the only copy.
#pragma once

#include "device/RZSeriesDeviceTool.h"

#include <QMainWindow>

#include <memory>

class QComboBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableWidget;

namespace netdevtool {

class AboutDialog;
class IpAddrEdit;

// The message for an add result; empty for 0 and for unknown codes.
QString addResultMessage(int code);

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // port, waits: where and how patiently scanners are probed (tests point
    // the window at a loopback peer).
    explicit MainWindow(QWidget *parent = nullptr, quint16 port = kScannerPort, const ProbeWaits &waits = {});
    ~MainWindow() override;

    AboutDialog *aboutDialog() const { return about; }

private slots:
    void onAbout();
    void onShowCustomContextMenu(const QPoint &pos);
    void onActionDel();
    void onCurrentModelChanaged(const QString &model);
    void onPushButtonAdd();

private:
    // The designer-made part of the window.
    struct Ui {
        QWidget *centralwidget = nullptr;
        QStatusBar *statusbar = nullptr;
        QMenuBar *menuBar = nullptr;
    };

    void setupUi();
    void initUi();
    void initAboutDialog();
    void loadDeviceTable();
    void addTableRow(const DeviceEntry &entry);
    void warn(const QString &text);

    std::unique_ptr<Ui> ui;
    QTableWidget *table = nullptr;
    QLineEdit *nameEdit = nullptr;
    QComboBox *modelBox = nullptr;
    IpAddrEdit *addressEdit = nullptr;
    QRadioButton *httpButton = nullptr;
    QRadioButton *httpsButton = nullptr;
    QPushButton *addButton = nullptr;
    QMenu *contextMenu = nullptr;
    AboutDialog *about = nullptr; // no Qt parent; deleted by the window
    RZSeriesDeviceTool tool;
};

} // namespace netdevtool
