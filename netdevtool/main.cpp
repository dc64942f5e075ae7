// main.cpp - netdevtool: keeps the user's list of network scanners and
// names the chosen one in Pelo.json for the driver and the SANE backend.
#include "ui/MainWindow.h"
#include "ui/Startup.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/image/tool.ico")));
    netdevtool::setApplicationFont();
    netdevtool::MainWindow window;
    netdevtool::centreOnScreen(&window);
    window.show();
    return app.exec();
}
