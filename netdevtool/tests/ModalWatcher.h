// ModalWatcher.h - answers the modal boxes and menus a test provokes.
//
// While it lives, it looks every few milliseconds for a modal message box,
// dialog or popup menu; it records what it saw and closes it (the box's
// first button, the dialog's close, the menu's hide), so the exec() that
// showed it returns and the test goes on.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QTimer>

namespace netdevtool::test {

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QWidget *parent = nullptr;
    Qt::WindowFlags flags;
};

class ModalWatcher : public QObject {
public:
    ModalWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start(5);
    }

    QList<SeenBox> boxes;
    QList<QSize> dialogSizes; // other modal dialogs, e.g. the About box
    int menus = 0;

private:
    void look()
    {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            ++menus;
            menu->hide();
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            SeenBox seen{box->windowTitle(), box->text(), box->icon(), {}, box->parentWidget(), box->windowFlags()};
            for (QAbstractButton *b : box->buttons())
                seen.buttons << b->text();
            boxes << seen;
            box->buttons().first()->click();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialogSizes << dialog->size();
            dialog->close();
        }
    }

    QTimer m_timer;
};

} // namespace netdevtool::test
