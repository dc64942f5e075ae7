// Startup.cpp - application font and window placement.
#include "ui/Startup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace netdevtool {

// Loads a font file for the whole application and places a window by its current size, each doing
// nothing when the font or screen is not available.
void setApplicationFont()
{
    const int id =
        QFontDatabase::addApplicationFont(QCoreApplication::applicationDirPath() + QStringLiteral("/wqy-zenhei.ttf"));
    if (id == -1)
        return;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        return;
    QFont font(families.first());
    font.setPixelSize(13);
    font.setWeight(50);
    QApplication::setFont(font);
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // The window must already have its final size: 665x440 in a 1920x1040 area goes to (627, 300),
    // as the division drops the half pixel.
    window->move((area.width() - window->width()) / 2, (area.height() - window->height()) / 2);
}

} // namespace netdevtool
