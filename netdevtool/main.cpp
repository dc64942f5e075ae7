// main.cpp - netdevtool: keeps the user's list of network scanners and
// names the chosen one in Pelo.json for the driver and the SANE backend.
#include "ui/MainWindow.h"
#include "ui/Startup.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

// Usage goes to standard output before any window system is touched, so
// it works without a display too.
bool askedForHelp(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (askedForHelp(argc, argv)) {
        std::fputs("usage: netdevtool [Qt options]\n"
                   "Keeps the list of network scanners of the merrow_rz_series family and names the\n"
                   "chosen one in ~/Documents/Pelo/Pelo.json for the driver and the SANE backend.\n"
                   "  -h, --help  print this text and exit\n"
                   "Qt's own options (for example -platform offscreen) are passed to Qt.\n",
                   stdout);
        return 0;
    }
    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/image/tool.ico")));
    netdevtool::setApplicationFont();
    netdevtool::MainWindow window;
    netdevtool::centreOnScreen(&window);
    window.show();
    return app.exec();
}
