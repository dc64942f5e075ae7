// IpAddrEdit.h - the IPv4 address editor: four octet fields with dots
// between them inside a styled frame, offering the address as one text.
#pragma once

#include <QString>
#include <QWidget>

class QFrame;
class QLabel;

namespace netdevtool {

class IpPartLineEdit;

class IpAddrEdit : public QWidget {
    Q_OBJECT

public:
    explicit IpAddrEdit(QWidget *parent = nullptr);

    // "%1.%2.%3.%4" from the four parts; empty parts leave their place empty.
    QString text() const;
    // Splits at "." and fills the parts in order; missing ones are emptied,
    // extra segments dropped; nothing is checked here.
    void setText(const QString &text);

    void setPartsStyleSheet(const QString &styleSheet);
    void setPartsEditable(bool editable);
    void applyNormalStyle();
    void applyHighlightStyle();
    void applyDisabledStyle();
    void setPartsEnabled(bool enabled);

signals:
    // The address as " %1.%2.%3.%4 " (one blank on each side).
    void textchanged(const QString &text);
    void textedited(const QString &text);
    void editClick();

private slots:
    void textchangedslot(const QString &text);
    void texteditedslot(const QString &text);

private:
    QString paddedText() const;
    QString frameStyle(const QString &frameBorder, bool disabled) const;

    IpPartLineEdit *part1;
    IpPartLineEdit *part2;
    IpPartLineEdit *part3;
    IpPartLineEdit *part4;
    QLabel *dot1;
    QLabel *dot2;
    QLabel *dot3;
    QString backgroundColor = QStringLiteral("#FFFFFF");
    QString borderColor = QStringLiteral("#A6B5B8");
    QString highlightColor = QStringLiteral("#0000ff");
    qint32 borderRadius = 3;
    QFrame *frame;
};

} // namespace netdevtool
