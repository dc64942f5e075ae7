// The IPv4 address editor: its keyboard rules as a table of key sequences,
// setText/text, the signals and the frame style.
#include "ui/IpAddrEdit.h"
#include "ui/IpPartLineEdit.h"

#include <QFrame>
#include <QSignalSpy>
#include <QtTest>

using namespace netdevtool;

namespace {

// The four parts in their left-to-right order.
QList<IpPartLineEdit *> partsOf(IpAddrEdit &edit)
{
    // findChildren follows the object tree, which need not be the order on screen, so the parts
    // are sorted by their x position. The tests index the result as part 0 to 3.
    QList<IpPartLineEdit *> parts = edit.findChildren<IpPartLineEdit *>();
    std::sort(parts.begin(), parts.end(), [](IpPartLineEdit *a, IpPartLineEdit *b) { return a->x() < b->x(); });
    return parts;
}

// Keys of a script: digits and '.' are typed, B is Backspace, L and R the arrows.
void press(QWidget *target, QChar c)
{
    // B, L and R are reserved for keys, so a script cannot type those letters. For example "12B"
    // types 1 and 2 and then removes the 2.
    switch (c.unicode()) {
    case 'B': QTest::keyClick(target, Qt::Key_Backspace); break;
    case 'L': QTest::keyClick(target, Qt::Key_Left); break;
    case 'R': QTest::keyClick(target, Qt::Key_Right); break;
    default: QTest::keyClick(target, c.toLatin1());
    }
}

} // namespace

// Qt Test runs the private slots as test functions and calls a slot once per row where a slot with
// the same name plus _data fills a table. Each run builds its own IpAddrEdit, so no text or focus
// carries over between rows.
class IpAddrEditTest : public QObject {
    Q_OBJECT

private slots:
    void keyboardRules_data();
    void keyboardRules();
    void setTextAndText_data();
    void setTextAndText();
    // The underscore is needed because signals is a macro in Qt's headers.
    void signals_();
    void frameStyles();
};

// A row sets cursor or selectFrom, not both. With both at -1 the keys meet the part just as
// focus-in left it.
void IpAddrEditTest::keyboardRules_data()
{
    QTest::addColumn<QString>("start");  // setText before the keys
    QTest::addColumn<int>("part");       // part with the focus, 0..3
    QTest::addColumn<int>("cursor");     // its cursor; -1: all selected by focus-in
    QTest::addColumn<int>("selectFrom"); // a selection instead, -1: none
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("address"); // text() afterwards
    QTest::addColumn<int>("focusPart");
    QTest::addColumn<int>("focusCursor");

    QTest::newRow("three digits move on") << "" << 0 << -1 << -1 << "192"
                                          << "192..." << 1 << 0;
    // Any third digit after 30 would give at least 300, so the part is complete after two digits.
    // 25 can still become 250 to 255, which is why the next row stays.
    QTest::newRow("30 moves on after two") << "" << 0 << -1 << -1 << "30"
                                           << "30..." << 1 << 0;
    QTest::newRow("25 stays") << "" << 0 << -1 << -1 << "25"
                              << "25..." << 0 << 2;
    QTest::newRow("then 5 moves on") << "" << 0 << -1 << -1 << "255"
                                     << "255..." << 1 << 0;
    // The 6 is dropped, not passed on to part 2: the text stays at 25 with the cursor behind it.
    QTest::newRow("6 after 25 ignored") << "" << 0 << -1 << -1 << "256"
                                        << "25..." << 0 << 2;
    // A 9 can still grow into 90 to 99, so the focus waits for another digit or a period.
    QTest::newRow("one digit never moves") << "" << 2 << -1 << -1 << "9"
                                           << "..9." << 2 << 1;
    // There is no part to move on to, so 123 keeps the focus and the 4 is lost.
    QTest::newRow("fourth digit in part 4 ignored") << "" << 3 << -1 << -1 << "1234"
                                                    << "...123" << 3 << 3;
    QTest::newRow("whole address with periods") << "" << 0 << -1 << -1 << "1.2.3.4"
                                                << "1.2.3.4" << 3 << 1;
    QTest::newRow("selected 1 replaces both ones") << "121" << 0 << -1 << 2 << "9"
                                                   << "121..." << 0 << 3;
    // Focus-in selected all of 121, so the 9 replaces three digits and the cursor ends at 1.
    QTest::newRow("typing over a full selection") << "121" << 0 << -1 << -1 << "9"
                                                  << "9..." << 0 << 1;
    // An empty part holds the focus, so repeated periods cannot skip over parts.
    QTest::newRow("period in an empty part") << "" << 0 << -1 << -1 << "."
                                             << "..." << 0 << 0;
    // Part 2 holds 22, so cursor 0 shows arrival at its start; its end would be 2.
    QTest::newRow("period moves to the next start") << "1.22.." << 0 << 1 << -1 << "."
                                                    << "1.22.." << 1 << 0;
    QTest::newRow("period in part 4") << "1.2.3.4" << 3 << 1 << -1 << "."
                                      << "1.2.3.4" << 3 << 1;
    // Only the focus moves: the cursor lands behind 22 in part 2, and that text loses no digit.
    QTest::newRow("backspace at the start of part 3") << "1.22.3.4" << 2 << 0 << -1 << "B"
                                                      << "1.22.3.4" << 1 << 2;
    QTest::newRow("backspace in an empty part 1") << "" << 0 << -1 << -1 << "B"
                                                  << "..." << 0 << 0;
    QTest::newRow("backspace deletes inside") << "12..." << 0 << 2 << -1 << "B"
                                              << "1..." << 0 << 1;
    // The cursor crosses to the end of the previous part, position 2 behind 17, and the text stays
    // as it was.
    QTest::newRow("left at the start of part 2") << "17.5.." << 1 << 0 << -1 << "L"
                                                 << "17.5.." << 0 << 2;
    QTest::newRow("left inside a part") << "17.5.." << 0 << 2 << -1 << "L"
                                        << "17.5.." << 0 << 1;
    QTest::newRow("right at the end of part 1") << "1.2.." << 0 << 1 << -1 << "R"
                                                << "1.2.." << 1 << 0;
    // Part 4 has no right neighbour, so the key changes neither focus nor cursor.
    QTest::newRow("right at the end of part 4") << "1.2.3.44" << 3 << 2 << -1 << "R"
                                                << "1.2.3.44" << 3 << 2;
}

void IpAddrEditTest::keyboardRules()
{
    QFETCH(QString, start);
    QFETCH(int, part);
    QFETCH(int, cursor);
    QFETCH(int, selectFrom);
    QFETCH(QString, keys);
    QFETCH(QString, address);
    QFETCH(int, focusPart);
    QFETCH(int, focusCursor);

    IpAddrEdit edit;
    edit.show();
    // Widgets get keyboard focus only in an active window, so the test activates the editor and
    // waits before it touches any part.
    QApplication::setActiveWindow(&edit);
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    // The text goes in before the focus, so that focus-in has something to select.
    edit.setText(start);
    const QList<IpPartLineEdit *> parts = partsOf(edit);
    // Checked before the list is indexed; with fewer parts, parts[part] would run past its end.
    QCOMPARE(parts.size(), 4);
    // Activation gave part 1 the focus; start from a real focus-in.
    if (QApplication::focusWidget() != nullptr)
        QApplication::focusWidget()->clearFocus();
    // setFocus on a widget that already has the focus sends no focus-in event, hence the
    // clearFocus before it.
    parts[part]->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(parts[part]->hasFocus());
    // Setting the cursor drops the selection made by focus-in; at -1 that selection stays.
    if (cursor >= 0)
        parts[part]->setCursorPosition(cursor);
    // The selection runs to the end of the text: with "121" and selectFrom 2 the length is 1, just
    // the last digit.
    if (selectFrom >= 0)
        parts[part]->setSelection(selectFrom, parts[part]->text().size() - selectFrom);

    for (QChar c : keys)
        press(QApplication::focusWidget(), c);

    QCOMPARE(edit.text(), address);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(parts[focusPart]));
    QCOMPARE(parts[focusPart]->cursorPosition(), focusCursor);
}

void IpAddrEditTest::setTextAndText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("text");
    QTest::newRow("address") << "10.0.0.7" << QStringList{"10", "0", "0", "7"} << "10.0.0.7";
    // Segments that are not given clear their parts, while the next row shows that a fifth segment
    // is dropped.
    QTest::newRow("two segments") << "1.2" << QStringList{"1", "2", "", ""} << "1.2..";
    QTest::newRow("five segments") << "1.2.3.4.5" << QStringList{"1", "2", "3", "4"} << "1.2.3.4";
    // The limit of 255 that the keyboard rows show does not apply to setText.
    QTest::newRow("not checked against 255") << "300.1.1.1" << QStringList{"300", "1", "1", "1"} << "300.1.1.1";
    QTest::newRow("cut at three characters") << "1234.5.6.7" << QStringList{"123", "5", "6", "7"} << "123.5.6.7";
    QTest::newRow("empty part inside") << "192..1." << QStringList{"192", "", "1", ""} << "192..1.";
    QTest::newRow("empty text") << "" << QStringList{"", "", "", ""} << "...";
}

void IpAddrEditTest::setTextAndText()
{
    QFETCH(QString, input);
    QFETCH(QStringList, parts);
    QFETCH(QString, text);
    IpAddrEdit edit;
    // Fills every part first, so that one left untouched by the second setText would show a 9.
    // After "1.2", parts 3 and 4 must be empty.
    edit.setText(QStringLiteral("9.9.9.9"));
    edit.setText(input);
    QStringList got;
    for (IpPartLineEdit *p : partsOf(edit))
        got << p->text();
    QCOMPARE(got, parts);
    QCOMPARE(edit.text(), text);
}

void IpAddrEditTest::signals_()
{
    IpAddrEdit edit;
    edit.show();
    QApplication::setActiveWindow(&edit);
    QVERIFY(QTest::qWaitForWindowActive(&edit));
    // The spies are attached before the first setText, so the counts below start from four empty
    // parts.
    QSignalSpy changed(&edit, &IpAddrEdit::textchanged);
    QSignalSpy edited(&edit, &IpAddrEdit::textedited);
    QSignalSpy clicks(&edit, &IpAddrEdit::editClick);

    // One textchanged per changed part, each with the whole address then.
    edit.setText(QStringLiteral("10.0.0.7"));
    QCOMPARE(changed.count(), 4);
    // The signal carries the address with a blank on each side, unlike text(). The first one shows
    // part 1 filled and the others still empty.
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral(" 10... "));
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral(" 10.0.0.7 "));
    // Setting the text from code reports textchanged but not textedited.
    QCOMPARE(edited.count(), 0);
    edit.setText(QStringLiteral("10..0.7"));
    // Four from before plus one: the parts that keep their value stay silent.
    QCOMPARE(changed.count(), 5); // only part 2 changed

    // A user edit: the part moves the focus on before the editor reports.
    const QList<IpPartLineEdit *> parts = partsOf(edit);
    QTest::mouseClick(parts[1], Qt::LeftButton);
    QCOMPARE(clicks.count(), 1);
    QTRY_VERIFY(parts[1]->hasFocus());
    QTest::keyClick(parts[1], '2');
    QTest::keyClick(parts[1], '5');
    QTest::keyClick(parts[1], '5');
    // One textedited per accepted key, three for 2, 5 and 5.
    QCOMPARE(edited.count(), 3);
    QCOMPARE(edited.last().at(0).toString(), QStringLiteral(" 10.255.0.7 "));
    // 255 completes part 2, so the focus is already on part 3.
    QVERIFY(parts[2]->hasFocus());
    QVERIFY(parts[2]->hasSelectedText()); // arrives with its text selected
}

void IpAddrEditTest::frameStyles()
{
    IpAddrEdit edit;
    const QFrame *frame = edit.findChild<QFrame *>(QStringLiteral("frameIP"));
    QVERIFY(frame != nullptr);
    // Compared as literal text, so any change to the style in the editor has to be repeated here.
    const QString normal =
        QStringLiteral("QFrame#frameIP{border:1px solid #A6B5B8 color red;border-radius:3px;}"
                       "QLabel{min-width:15px;background-color:#FFFFFF;}"
                       "QLineEdit{background-color:#FFFFFF;border:none;}"
                       "QLineEdit#txtIP1{border-top-left-radius:3px;border-bottom-left-radius:3px;}"
                       "QLineEdit#txtIP4{border-top-right-radius:3px;border-bottom-right-radius:3px;}");
    QCOMPARE(frame->styleSheet(), normal);

    edit.applyHighlightStyle();
    // replace works in place, so it runs on a copy and normal stays usable for the check after
    // enabling. The border colour occurs once in the string, so highlighting may change nothing
    // else.
    QCOMPARE(frame->styleSheet(), QString(normal).replace(QStringLiteral("#A6B5B8"), QStringLiteral("#0000ff")));

    // The editor is still highlighted at this point. The expected sheet has the plain border
    // colour again, so disabling replaces the highlight.
    edit.setPartsEnabled(false);
    QCOMPARE(frame->styleSheet(), QStringLiteral("QFrame#frameIP{border:1px solid #A6B5B8 color red;border-radius:3px;}"
                                                 "QLabel{min-width:15px;background-color:none;}"
                                                 "QLineEdit{background-color:transparent;border:none;border-radius:0px}"
                                                 "QLineEdit#txtIP1{border-top-left-radius:3px;}"
                                                 "QLineEdit#txtIP4{border-top-right-radius:3px;}"));
    for (IpPartLineEdit *p : partsOf(edit))
        QVERIFY(!p->isEnabled());
    edit.setPartsEnabled(true);
    // Enabling brings back the normal style, not the highlight that was set before disabling.
    QCOMPARE(frame->styleSheet(), normal);

    edit.setPartsEditable(false);
    for (IpPartLineEdit *p : partsOf(edit))
        QVERIFY(p->isReadOnly());
    edit.setPartsStyleSheet(QStringLiteral("QLineEdit{color:red;}"));
    for (IpPartLineEdit *p : partsOf(edit))
        QCOMPARE(p->styleSheet(), QStringLiteral("QLineEdit{color:red;}"));
}

// Widgets need a QApplication, which QTEST_MAIN creates. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(IpAddrEditTest)
#include "IpAddrEditTest.moc"
