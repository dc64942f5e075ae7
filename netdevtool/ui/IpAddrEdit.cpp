// IpAddrEdit.cpp - the four octet fields, their links, signals and styles.
#include "ui/IpAddrEdit.h"

#include "ui/IpPartLineEdit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace netdevtool {

namespace {

// The frame's style sheet rules: the border rule takes the border colour
// and the radius; the label and line-edit rules differ when disabled.
// (txtIP1/txtIP4 select nothing while the parts carry no object names.)
const QString kBorderRule = QStringLiteral("QFrame#frameIP{border:1px solid %1 color red;border-radius:%2px;}");
const QString kLabelRule = QStringLiteral("QLabel{min-width:15px;background-color:%1;}");
const QString kEditRule = QStringLiteral("QLineEdit{background-color:%1;border:none;}");
// One arg() call fills both %1 places, so the two corners share one radius.
const QString kFirstRule =
    QStringLiteral("QLineEdit#txtIP1{border-top-left-radius:%1px;border-bottom-left-radius:%1px;}");
const QString kLastRule =
    QStringLiteral("QLineEdit#txtIP4{border-top-right-radius:%1px;border-bottom-right-radius:%1px;}");
const QString kDisabledLabelRule = QStringLiteral("QLabel{min-width:15px;background-color:none;}");
const QString kDisabledEditRule =
    QStringLiteral("QLineEdit{background-color:transparent;border:none;border-radius:0px}");
const QString kDisabledFirstRule = QStringLiteral("QLineEdit#txtIP1{border-top-left-radius:%1px;}");
const QString kDisabledLastRule = QStringLiteral("QLineEdit#txtIP4{border-top-right-radius:%1px;}");

} // namespace

IpAddrEdit::IpAddrEdit(QWidget *parent) : QWidget(parent)
{
    part1 = new IpPartLineEdit(this);
    part2 = new IpPartLineEdit(this);
    part3 = new IpPartLineEdit(this);
    part4 = new IpPartLineEdit(this);
    dot1 = new QLabel(this);
    dot2 = new QLabel(this);
    dot3 = new QLabel(this);
    const std::array<IpPartLineEdit *, 4> parts{part1, part2, part3, part4};
    for (IpPartLineEdit *p : parts)
        p->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (QLabel *dot : {dot1, dot2, dot3}) {
        dot->setText(QStringLiteral(" . "));
        dot->setAlignment(Qt::AlignCenter);
        dot->setMaximumWidth(5);
    }

    QWidget::setTabOrder(part1, part2);
    QWidget::setTabOrder(part2, part3);
    QWidget::setTabOrder(part3, part4);
    // The links form a chain that stops at both ends: part1 gets no prevPart and part4 no
    // nextPart, and the parts test for null before they move the focus.
    part1->nextPart = part2;
    part2->nextPart = part3;
    part3->nextPart = part4;
    part4->prevPart = part3;
    part3->prevPart = part2;
    part2->prevPart = part1;

    // Each part's own textEdited connection was made first, so a part moves
    // the focus on before the editor reports the edit.
    for (IpPartLineEdit *p : parts)
        connect(p, &QLineEdit::textChanged, this, &IpAddrEdit::textchangedslot);
    for (IpPartLineEdit *p : parts)
        connect(p, &QLineEdit::textEdited, this, &IpAddrEdit::texteditedslot);
    for (IpPartLineEdit *p : parts)
        connect(p, &IpPartLineEdit::getStartEdit, this, [this] { emit editClick(); });

    // The frame must exist before applyNormalStyle(), which sets the style sheet on it, and its
    // object name must match the QFrame#frameIP selector or the border rule finds nothing.
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frameIP"));
    applyNormalStyle();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(frame);
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Adding the parts and dots to the frame's layout makes them children of the frame, which is
    // how its style sheet reaches them.
    row->addWidget(part1);
    row->addWidget(dot1);
    row->addWidget(part2);
    row->addWidget(dot2);
    row->addWidget(part3);
    row->addWidget(dot3);
    row->addWidget(part4);
}

// An editor with four empty parts gives "...", not an empty string, so isEmpty() on the result
// does not tell whether an address was entered.
QString IpAddrEdit::text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(part1->text(), part2->text(), part3->text(), part4->text());
}

QString IpAddrEdit::paddedText() const
{
    return QStringLiteral(" %1.%2.%3.%4 ").arg(part1->text(), part2->text(), part3->text(), part4->text());
}

void IpAddrEdit::setText(const QString &text)
{
    const QStringList segments = text.split(QLatin1Char('.'));
    const std::array<IpPartLineEdit *, 4> parts{part1, part2, part3, part4};
    for (int k = 0; k < 4; ++k)
        parts[k]->setText(k < segments.size() ? segments[k] : QString());
}

// A part's own style sheet wins over the frame's where the two conflict, so what is set here
// outlasts later changes of the frame style.
void IpAddrEdit::setPartsStyleSheet(const QString &styleSheet)
{
    for (IpPartLineEdit *p : {part1, part2, part3, part4})
        p->setStyleSheet(styleSheet);
}

// Read-only parts can still take the focus and have their text selected, and the frame keeps its
// style, unlike with setPartsEnabled().
void IpAddrEdit::setPartsEditable(bool editable)
{
    for (IpPartLineEdit *p : {part1, part2, part3, part4})
        p->setReadOnly(!editable);
}

// Builds the complete sheet each time, because setStyleSheet() replaces the previous one. The
// disabled form takes no background colour, only the border colour and the radius.
QString IpAddrEdit::frameStyle(const QString &frameBorder, bool disabled) const
{
    const QString radius = QString::number(borderRadius);
    QString style = kBorderRule.arg(frameBorder, radius);
    if (disabled)
        return style + kDisabledLabelRule + kDisabledEditRule + kDisabledFirstRule.arg(radius) +
               kDisabledLastRule.arg(radius);
    return style + kLabelRule.arg(backgroundColor) + kEditRule.arg(backgroundColor) + kFirstRule.arg(radius) +
           kLastRule.arg(radius);
}

void IpAddrEdit::applyNormalStyle() { frame->setStyleSheet(frameStyle(borderColor, false)); }

void IpAddrEdit::applyHighlightStyle() { frame->setStyleSheet(frameStyle(highlightColor, false)); }

void IpAddrEdit::applyDisabledStyle() { frame->setStyleSheet(frameStyle(borderColor, true)); }

void IpAddrEdit::setPartsEnabled(bool enabled)
{
    for (IpPartLineEdit *p : {part1, part2, part3, part4})
        p->setEnabled(enabled);
    // The style is chosen from the flag alone, so enabling the parts also ends a highlight set
    // earlier.
    if (enabled)
        applyNormalStyle();
    else
        applyDisabledStyle();
}

// The argument holds just the one part that changed, so it is dropped and the whole address is
// sent. This runs for typing and for setText() alike.
void IpAddrEdit::textchangedslot(const QString &) { emit textchanged(paddedText()); }

// Runs for user edits only, which lets a receiver tell typing from a value filled in by the
// program.
void IpAddrEdit::texteditedslot(const QString &) { emit textedited(paddedText()); }

} // namespace netdevtool
