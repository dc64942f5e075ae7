// Screenshots of the main window and the About dialog, taken from a real X
// server (run under xvfb-run) and kept as PNG files in the build tree
// (NETDEVTOOL_SCREENSHOT_DIR). The test checks their fixed sizes, reads the
// files back, and checks that they hold a drawn window, not a blank one.
#include "tests/TestHome.h"
#include "ui/AboutDialog.h"
#include "ui/MainWindow.h"
#include "ui/Startup.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QtTest>

using namespace netdevtool;
using namespace netdevtool::test;

namespace {

// Shows the window, takes it from the screen and saves it as name.png.
QImage screenshot(QWidget *window, const QString &name)
{
    window->show();
    window->raise();
    if (!QTest::qWaitForWindowExposed(window))
        return QImage();
    QTest::qWait(200); // let the first paint reach the server
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const QString dir = qEnvironmentVariable("NETDEVTOOL_SCREENSHOT_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!shot.save(path, "PNG"))
        return QImage();
    return QImage(path, "PNG"); // read back from the file
}

int distinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

} // namespace

class ScreenshotTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindowAndAboutDialog();
};

void ScreenshotTest::mainWindowAndAboutDialog()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "runs on an X server");
    TestHome home;
    QVERIFY(QDir().mkpath(home.folder()));
    QVERIFY(writeAll(home.listFile(), "[{\"IpAddr\": \"192.168.1.20\", \"Name\": \"前台扫描仪\","
                                      " \"ProductName\": \"MERROW RZ-L68\"}]"));
    setApplicationFont();
    MainWindow window;
    centreOnScreen(&window);

    const QImage main = screenshot(&window, QStringLiteral("main-window"));
    QCOMPARE(main.size(), QSize(665, 440));
    QVERIFY2(distinctColours(main) > 16, "the window is drawn");

    AboutDialog *about = window.aboutDialog();
    const QImage dialog = screenshot(about, QStringLiteral("about-dialog"));
    QCOMPARE(dialog.size(), QSize(366, 132));
    QCOMPARE(about->minimumSize(), QSize(366, 132));
    QCOMPARE(about->maximumSize(), QSize(366, 132));
    QVERIFY2(distinctColours(dialog) > 8, "the dialog is drawn");
    about->close();
}

QTEST_MAIN(ScreenshotTest)
#include "ScreenshotTest.moc"
