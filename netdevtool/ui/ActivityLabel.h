// ActivityLabel.h - a label that acts as a link: it emits clicked() when
// the left mouse button is released over it.
#pragma once

#include <QLabel>

namespace netdevtool {

class ActivityLabel : public QLabel {
    Q_OBJECT

public:
    explicit ActivityLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace netdevtool
