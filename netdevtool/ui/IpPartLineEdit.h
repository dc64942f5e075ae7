// IpPartLineEdit.h - one octet field of the IPv4 address editor.
//
// Refuses values above 255, moves on to the next octet when this one is
// complete, and moves between octets with the period, Backspace and the
// arrow keys. The editor links the four parts through nextPart/prevPart.
#pragma once

#include <QLineEdit>

namespace netdevtool {

class IpPartLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit IpPartLineEdit(QWidget *parent = nullptr);

    IpPartLineEdit *nextPart = nullptr; // not owned; null for the fourth octet
    IpPartLineEdit *prevPart = nullptr; // not owned; null for the first octet

signals:
    void getStartEdit();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private slots:
    void text_edited(const QString &text);

private:
    // True when the key was handled here and must not reach QLineEdit.
    bool consumeKey(int key);
};

} // namespace netdevtool
