// Startup.h - what the program does before its window shows.
#pragma once

class QWidget;

namespace netdevtool {

// Registers "<program dir>/wqy-zenhei.ttf" and makes its first family the
// application font (13 px, normal weight); a missing or unreadable font
// file changes nothing.
void setApplicationFont();

// Moves the window to the middle of the default screen's available area
// (the area's own origin is not added).
void centreOnScreen(QWidget *window);

} // namespace netdevtool
