// AboutDialog.cpp - rows, the licence link and the two-line fitting.
#include "ui/AboutDialog.h"

#include "device/Paths.h"
#include "ui/ActivityLabel.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QUrl>

namespace netdevtool {

// Lays out caption and value rows in a grid, with a link below them that opens the licence file.
// The constructor makes only the window and the grid with its spacers; setInfoRows then fills in
// the rows. Values pass through wrapLabelText, which leaves the breaking into several lines to
// wrapText. Closing hides the dialog instead of ending it, so the same object can be shown again
// with its rows.
AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("AboutDialog"));
    resize(366, 132);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setWindowTitle(QCoreApplication::translate("AboutDialog", "关于"));
    QMetaObject::connectSlotsByName(this);
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);

    grid = new QGridLayout;
    setLayout(grid);
    // Spacers on both sides keep the caption and value columns centred.
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0, 1, 1);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 3, 1, 1);
}

void AboutDialog::setInfoRows(const QList<QPair<QString, QString>> &rows)
{
    int row = 0;
    for (const auto &[caption, value] : rows) {
        // Counting starts at 1, so the first pair shares its grid row with the side spacers. Rows
        // are only added, so setInfoRows expects a grid without rows.
        ++row;
        auto *captionLabel = new QLabel(caption);
        auto *valueLabel = new QLabel(value);
        valueLabel->setText(wrapLabelText(valueLabel, 2, value));
        grid->addWidget(captionLabel, row, 1);
        grid->addWidget(valueLabel, row, 2);
    }
    auto *link = new ActivityLabel(this);
    link->setText(QStringLiteral("第三方模块版权信息"));
    QFont underlined;
    underlined.setUnderline(true);
    link->setFont(underlined);
    grid->addWidget(link, row + 1, 2);
    // openLicence is static, so the dialog serves only as the context here: the connection ends
    // when it is destroyed.
    connect(link, &ActivityLabel::clicked, this, &AboutDialog::openLicence, Qt::DirectConnection);
}

void AboutDialog::openLicence()
{
    const QString path = licenceFilePath();
    if (!path.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString AboutDialog::wrapLabelText(const QLabel *label, int maxLines, const QString &text)
{
    const int width = label->width();
    const QFontMetrics metrics(label->font());
    if (maxLines <= 0)
        return QString();
    if (maxLines == 1)
        return metrics.elidedText(text, Qt::ElideRight, width);
    return wrapText(text, maxLines, width, [&](const QString &s) { return metrics.horizontalAdvance(s); });
}

// With 10 pixels a character, a width of 61 and two lines, the 20 letters a to t give "abcdefg"
// and "hijklmn", each the first prefix wider than 60. The dots and the trimming then turn the
// second line into "lmn...".
QString AboutDialog::wrapText(const QString &text, int maxLines, int width,
                              const std::function<int(const QString &)> &measure)
{
    const auto fits = [&](const QString &s) { return measure(s) <= width - 1; };
    QStringList lines;
    QString rest = text;
    int i = 0;
    while (i < rest.size()) {
        if (!fits(rest.left(i))) {
            // The prefix that first fails to fit is the line.
            lines.append(rest.left(i));
            if (lines.size() == maxLines)
                break;
            rest.remove(0, i);
            i = 1;
        } else {
            ++i;
        }
    }
    if (lines.size() < maxLines && !rest.isEmpty())
        lines.append(rest);
    // After the break above, rest still begins with the line just stored, which did not fit, so
    // the dots are added. A remainder that fits stays as it is.
    if (!fits(rest) && !lines.isEmpty()) {
        QString &last = lines.last();
        last += QStringLiteral("...");
        // Stops at the empty line, which is all a very narrow label can hold.
        while (!last.isEmpty() && !fits(last))
            last.remove(0, 1);
    }
    return lines.join(QLatin1Char('\n'));
}

void AboutDialog::resizeEvent(QResizeEvent *event)
{
    // The constructor's size arrives here when the dialog is first shown, and becomes both minimum
    // and maximum.
    setFixedSize(event->size());
    QDialog::resizeEvent(event);
}

void AboutDialog::closeEvent(QCloseEvent *event)
{
    hide();
    // Ignoring the event makes close() return false and keeps the dialog from being destroyed.
    event->ignore();
}

void AboutDialog::onButtonCloseClicked() { close(); }

} // namespace netdevtool
