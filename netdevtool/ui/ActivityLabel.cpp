// ActivityLabel.cpp - left-button release as a click.
#include "ui/ActivityLabel.h"

#include <QMouseEvent>

namespace netdevtool {

ActivityLabel::ActivityLabel(QWidget *parent) : QLabel(parent) {}

void ActivityLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

} // namespace netdevtool
