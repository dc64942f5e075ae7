// IpPartLineEdit.cpp - octet limits and moves between octets.
#include "ui/IpPartLineEdit.h"

#include <QIntValidator>
#include <QKeyEvent>

namespace netdevtool {

namespace {

// Keeps one octet within 0 to 255 and moves the focus between neighbouring octets. A key press
// goes to consumeKey first, which either takes it or leaves it to QLineEdit. An edit that gets
// through comes back as textEdited, and text_edited then moves on once the octet is full. The
// neighbours are set from outside, and a null one means there is nowhere to go.
constexpr int kOctetMax = 255;

void focusAtStart(IpPartLineEdit *part)
{
    // Focus comes first because focusInEvent selects the whole text; setting the cursor afterwards
    // clears that selection.
    part->setFocus(Qt::OtherFocusReason);
    part->setCursorPosition(0);
}

void focusAtEnd(IpPartLineEdit *part)
{
    part->setFocus(Qt::OtherFocusReason);
    part->setCursorPosition(part->text().size());
}

} // namespace

IpPartLineEdit::IpPartLineEdit(QWidget *parent) : QLineEdit(parent)
{
    setMaxLength(3);
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setValidator(new QIntValidator(0, kOctetMax, this));
    connect(this, &QLineEdit::textEdited, this, &IpPartLineEdit::text_edited);
}

void IpPartLineEdit::mousePressEvent(QMouseEvent *event)
{
    emit getStartEdit();
    QLineEdit::mousePressEvent(event);
}

void IpPartLineEdit::focusInEvent(QFocusEvent *event)
{
    selectAll();
    QLineEdit::focusInEvent(event);
}

void IpPartLineEdit::keyPressEvent(QKeyEvent *event)
{
    if (consumeKey(event->key()))
        return;
    QLineEdit::keyPressEvent(event);
}

// Returns true when the key ends here and must not reach QLineEdit.
bool IpPartLineEdit::consumeKey(int key)
{
    if (key == Qt::Key_Period) {
        // The period itself still reaches QLineEdit, whose validator refuses it.
        if (nextPart != nullptr && !text().isEmpty())
            focusAtStart(nextPart);
        return false;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        const QString digit(QChar(static_cast<char16_t>(key))); // Key_0..Key_9 are '0'..'9'
        QString candidate = text();
        if (hasSelectedText())
            candidate.replace(selectedText(), digit); // every occurrence, as typed over
        else
            candidate.insert(cursorPosition(), digit);
        // QIntValidator rates 256 as merely unfinished, as it has no more digits than 255, and
        // would let it be typed. So a 6 after "25" is stopped here, while a 5 passes.
        if (candidate.toInt() > kOctetMax)
            return true;
    }
    if (key == Qt::Key_Backspace && (text().isEmpty() || cursorPosition() == 0)) {
        // This press deletes nothing; it puts the cursor behind the previous octet's last digit,
        // ready for the next press.
        if (prevPart != nullptr)
            focusAtEnd(prevPart);
        return true;
    }
    if (key == Qt::Key_Left && cursorPosition() == 0 && prevPart != nullptr) {
        focusAtEnd(prevPart);
        return true;
    }
    if (key == Qt::Key_Right && cursorPosition() == text().size() && nextPart != nullptr) {
        focusAtStart(nextPart);
        return true;
    }
    return false;
}

// Since textEdited is sent only for user edits, setText() does not move the focus. An empty octet
// is not Acceptable and stays put.
void IpPartLineEdit::text_edited(const QString &text)
{
    QIntValidator octet(0, kOctetMax);
    QString probe = text;
    int pos = 0;
    if (octet.validate(probe, pos) != QValidator::Acceptable || nextPart == nullptr)
        return;
    // Two digits of 26 or more cannot take a third without passing 255.
    if (text.size() == 3 || (text.size() == 2 && text.toInt() >= 26))
        nextPart->setFocus(Qt::OtherFocusReason);
}

} // namespace netdevtool
