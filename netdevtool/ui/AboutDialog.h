// AboutDialog.h - the About box: caption/value rows given by the window,
// values fitted into at most two lines, and a link that opens the licence
// text of the third-party modules.
//
// The dialog is created once and shown again on every request: closing it
// only hides it, and once shown its size is fixed.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QGridLayout;
class QLabel;

namespace netdevtool {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);

    // One row per pair (caption, value), then the licence link.
    void setInfoRows(const QList<QPair<QString, QString>> &rows);

    /*
     * wrapLabelText()
     *
     *   Input:  label     gives the width W and the font metrics
     *           maxLines  m, the most lines the result may have
     *           text      the text to fit
     *   Return: the lines joined by "\n"
     *
     *   Notes:
     *     (1) A line fits when its width is at most W - 1. m = 0 gives the
     *         empty text, m = 1 Qt's right-elided text.
     *     (2) Each line is the first prefix of the rest that does not fit.
     *     (3) When the text does not fit in m lines, the last line gets
     *         "..." and loses characters from its front until it fits.
     */
    static QString wrapLabelText(const QLabel *label, int maxLines, const QString &text);

    // The same, for any width function (m >= 2; width in pixels).
    static QString wrapText(const QString &text, int maxLines, int width,
                            const std::function<int(const QString &)> &measure);

    // Opens the licence file when it is a regular file in the data folder.
    static void openLicence();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onButtonCloseClicked();

private:
    QGridLayout *grid;
};

} // namespace netdevtool
