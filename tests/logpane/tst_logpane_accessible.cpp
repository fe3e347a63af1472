// The log pane as screen readers see it: Qt's accessibility interfaces for
// it answer as those of QPlainTextEdit do, and its changes reach them as
// events.

#include "accessibility_switch.h"
#include "log_text_edit.h"

#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Action = std::function<void(LogTextEdit &)>;

// Takes its own copy, as replace() changes the string in place. A line break becomes a backslash
// and an n, so one event stays one line in the heard list and the expected strings are written
// with \\n.
QString escaped(QString text)
{
    return text.replace(u'\n', u"\\n"_s);
}

// The panes' text events, one line each.
QStringList heard;
// While this is false, recordEvent() drops what it is given. millionLines() clears it while it
// fills its pane, and must set it again before it checks an event.
bool listening = true;

// Installed by initTestCase() as Qt's update handler, so Qt calls it with the events sent through
// QAccessible::updateAccessibility(). It turns an event into a short line of text, in the order of
// arrival, so a test can compare a whole sequence with a list of strings. The casts rest on
// type(): each case casts to the event class that Qt uses for that type.
void recordEvent(QAccessibleEvent *event)
{
    // The reference QPlainTextEdit boxes and the windows send events too; the cast gives null for
    // them, and they are left out. Without this, showing or filling a reference box would add
    // lines to the list.
    if (!listening || !qobject_cast<LogTextEdit *>(event->object())) {
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
        // The position is filled in first and the text last, so a percent sign and digit within
        // the text are not taken for a place marker.
        heard << u"insert %1 \"%2\""_s.arg(insert->changePosition())
                     .arg(escaped(insert->textInserted()));
        break;
    }
    case QAccessible::TextRemoved: {
        const auto *remove = static_cast<QAccessibleTextRemoveEvent *>(event);
        heard << u"remove %1 \"%2\""_s.arg(remove->changePosition())
                     .arg(escaped(remove->textRemoved()));
        break;
    }
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        // Both strings go into one arg() call, which fills their places together. With two chained
        // calls, a "%3" in the removed text would be replaced by the inserted text.
        heard << u"update %1 \"%2\" \"%3\""_s.arg(update->changePosition())
                     .arg(escaped(update->textRemoved()), escaped(update->textInserted()));
        break;
    }
    case QAccessible::TextCaretMoved:
        heard << u"caret %1"_s.arg(
            static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition());
        break;
    case QAccessible::TextSelectionChanged: {
        const auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        heard
            << u"selection %1 %2"_s.arg(selection->selectionStart()).arg(selection->selectionEnd());
        break;
    }
    // Other events, such as those for focus or for a widget being shown, are ignored, so the
    // expected lists need not mention them.
    default:
        break;
    }
}

// Qt creates the interface at the first query, then keeps and owns it: callers must not delete it,
// and it goes when the widget goes.
QAccessibleInterface *interfaceOf(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// Gives null if the widget has no interface, or if its interface has no text part.
QAccessibleTextInterface *textOf(QWidget *widget)
{
    QAccessibleInterface *accessible = interfaceOf(widget);
    return accessible ? accessible->textInterface() : nullptr;
}

// One answer of a text interface about a unit of text.
struct Unit
{
    QString text;
    // -1 marks an offset that was not answered. As unitOf() starts from a fresh Unit, a query that
    // leaves its out parameters alone compares equal to one that sets both to -1.
    int start = -1;
    int end = -1;
    friend bool operator==(const Unit &a, const Unit &b)
    {
        return a.text == b.text && a.start == b.start && a.end == b.end;
    }
};

// QCOMPARE finds this through the namespace of Unit and uses it to print both sides of a failed
// comparison; it must therefore stay beside Unit. The array comes from QTest::toString(), and
// QCOMPARE frees it.
char *toString(const Unit &unit)
{
    return QTest::toString(
        u"\"%1\" %2..%3"_s.arg(escaped(unit.text)).arg(unit.start).arg(unit.end));
}

enum class Which { Before, At, After };

// Puts the three queries of the interface behind one call, so that a data row can choose the query
// by a Which value and a loop can ask both boxes the same question.
Unit unitOf(QAccessibleTextInterface *text, Which which, int offset,
            QAccessible::TextBoundaryType boundary)
{
    Unit unit;
    switch (which) {
    case Which::Before:
        unit.text = text->textBeforeOffset(offset, boundary, &unit.start, &unit.end);
        break;
    case Which::At:
        unit.text = text->textAtOffset(offset, boundary, &unit.start, &unit.end);
        break;
    case Which::After:
        unit.text = text->textAfterOffset(offset, boundary, &unit.start, &unit.end);
        break;
    }
    return unit;
}

// A window with the box alone, shown and focused.
std::unique_ptr<QWidget> windowWith(QWidget *box)
{
    auto window = std::make_unique<QWidget>();
    (new QVBoxLayout(window.get()))->addWidget(box);
    window->resize(400, 200);
    window->show();
    window->activateWindow();
    box->setFocus();
    return window;
}

} // namespace

// These let the types be columns of test data, through QTest::addColumn() and QFETCH. The macro
// specializes a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(QAccessible::TextBoundaryType)
Q_DECLARE_METATYPE(Which)

class TestLogPaneAccessible : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void roleAndStates();
    void text();
    // Qt Test pairs a slot with the one of the same name ending in _data, and runs it once for
    // each row added there.
    void unitsAsQtTextBoxes_data();
    void unitsAsQtTextBoxes();
    void unitsMoveOn_data();
    void unitsMoveOn();
    void attributeRunsAsQtTextBoxes_data();
    void attributeRunsAsQtTextBoxes();
    void caretAndSelection();
    void editing();
    void geometry();
    void events_data();
    void events();
    void destroyedPane();
    void millionLines();

private:
    // What setAccessibilityActive(true) returned. Where it is false, events() and the last part of
    // millionLines() are skipped, while the tests that query the interfaces directly still run.
    bool m_active = false;
};

// Runs once, before the other tests. The handler is in place before accessibility is turned on, so
// nothing is sent past it.
void TestLogPaneAccessible::initTestCase()
{
    QAccessible::installUpdateHandler(recordEvent);
    m_active = setAccessibilityActive(true);
}

// Runs once after the last test and undoes initTestCase() in reverse order; a null handler brings
// back Qt's own handling of events.
void TestLogPaneAccessible::cleanupTestCase()
{
    setAccessibilityActive(false);
    QAccessible::installUpdateHandler(nullptr);
}

// Runs before each test function and before each of its data rows, so no row sees the events of
// the one before.
void TestLogPaneAccessible::init()
{
    heard.clear();
}

void TestLogPaneAccessible::roleAndStates()
{
    auto *pane = new LogTextEdit;
    auto *reference = new QPlainTextEdit;
    const auto paneWindow = windowWith(pane);
    QVERIFY(QTest::qWaitForWindowActive(paneWindow.get()));
    QTRY_VERIFY(pane->hasFocus());
    // The state is a snapshot, so it has to be taken here, while the pane has the focus: showing
    // the second window moves the focus to the reference box, and a later query would no longer
    // answer focused.
    const QAccessible::State paneState = interfaceOf(pane)->state();
    const auto referenceWindow = windowWith(reference);
    QVERIFY(QTest::qWaitForWindowActive(referenceWindow.get()));
    QTRY_VERIFY(reference->hasFocus());
    const QAccessible::State referenceState = interfaceOf(reference)->state();

    QAccessibleInterface *accessible = interfaceOf(pane);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->role(), interfaceOf(reference)->role());
    QVERIFY(accessible->textInterface());
    QVERIFY(accessible->editableTextInterface());
    // The states are one-bit fields of an integer type; the casts give QCOMPARE two values of type
    // bool.
    QCOMPARE(bool(paneState.focused), true);
    QCOMPARE(bool(paneState.focusable), bool(referenceState.focusable));
    QCOMPARE(bool(paneState.editable), bool(referenceState.editable));
    QCOMPARE(bool(paneState.readOnly), bool(referenceState.readOnly));
    QCOMPARE(bool(paneState.multiLine), bool(referenceState.multiLine));
    QCOMPARE(bool(paneState.selectableText), bool(referenceState.selectableText));
    QCOMPARE(bool(paneState.editable), true);

    QCOMPARE(accessible->text(QAccessible::Name), QString());
    pane->setAccessibleName(u"Log"_s);
    QCOMPARE(accessible->text(QAccessible::Name), u"Log"_s);
}

void TestLogPaneAccessible::text()
{
    LogTextEdit pane;
    QAccessibleTextInterface *text = textOf(&pane);
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 0);
    QCOMPARE(text->text(0, -1), QString());
    Unit empty;
    // In an empty text, offset 0 is still a valid place: the answer is an empty unit at 0..0, not
    // the -1..-1 of an offset outside the text.
    empty.start = empty.end = 0;
    QCOMPARE(unitOf(text, Which::At, 0, QAccessible::CharBoundary), empty);
    QCOMPARE(unitOf(text, Which::At, 0, QAccessible::LineBoundary), empty);
    QCOMPARE(unitOf(text, Which::Before, 0, QAccessible::WordBoundary), empty);
    QCOMPARE(unitOf(text, Which::After, 0, QAccessible::WordBoundary), empty);

    const QString whole = u"S: 0x00\n\nPort opened\n"_s;
    pane.setPlainText(whole);
    QPlainTextEdit reference(whole);
    QAccessibleTextInterface *expected = textOf(&reference);
    QCOMPARE(text->characterCount(), int(whole.size()));
    QCOMPARE(text->characterCount(), expected->characterCount());
    // The text has 21 characters, with line breaks at 7, 8 and 20. The ranges take in a line
    // without its break, a stretch over two breaks ("0x00\\n\\nPor"), the two breaks alone, an
    // empty range, a reversed one and the whole text.
    const QList<std::pair<int, int>> ranges = {{0, 7}, {3, 12}, {7, 9}, {8, 8}, {12, 3}, {0, 21}};
    for (const auto &[start, end] : ranges) {
        QCOMPARE(text->text(start, end), expected->text(start, end));
    }
    // An end of -1 stands for the end of the text.
    QCOMPARE(text->text(0, -1), whole);
    // Out of range: Qt's text boxes answer from wherever their caret is;
    // here the range is cut to the text.
    QCOMPARE(text->text(-5, 100), whole);
    QCOMPARE(text->text(100, 200), QString());
    const Unit none;
    // Offsets past the end or below -1 give no unit at all. -1 itself is different: it means the
    // end of the text, as a row of unitsMoveOn_data() checks.
    QCOMPARE(unitOf(text, Which::At, 100, QAccessible::CharBoundary), none);
    QCOMPARE(unitOf(text, Which::Before, -3, QAccessible::WordBoundary), none);
}

void TestLogPaneAccessible::unitsAsQtTextBoxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("sentences and blanks") << u"hi, you. Ok!\n\nab  cd"_s;
    // Offsets count UTF-16 code units. The emoji takes offsets 1 and 2, and the e with its accent
    // takes 5 and 6, so offsets 2 and 6 lie inside a character; the test has a rule of its own for
    // those.
    QTest::newRow("emoji and combining accent") << u"a\U0001F600b e\u0301x!\nnext one"_s;
    QTest::newRow("logged lines") << u"R: V1 0x2A\nS: 0x00 0x00 0x00 \nPort opened"_s;
    QTest::newRow("empty last line") << u"one two\n"_s;
    QTest::newRow("right to left") << u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\nok"_s;
    QTest::newRow("other scripts and blanks")
        << u"\u041F\u0440\u0438\u0432\u0435\u0442,\u2009\u043C\u0438\u0440_2 \u2014 "
           u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\n\u65E5\u672C\u3000\u30C6\u30AD \u00ABok\u00BB\t"
           u"(\u0645\u0631\u062D\u0628\u0627\u060C x). \u0414\u0430!"_s;
}

// Where Qt's QPlainTextEdit answers soundly, the pane answers the same; where
// it answers the same unit again, or half a character, the pane moves on.
void TestLogPaneAccessible::unitsAsQtTextBoxes()
{
    QFETCH(QString, text);
    LogTextEdit pane;
    pane.setPlainText(text);
    QPlainTextEdit reference;
    // Qt's text box answers line queries from its laid out lines. Without wrapping, such a line is
    // a whole line of the text, which is what the pane's answers are compared with.
    reference.setLineWrapMode(QPlainTextEdit::NoWrap);
    reference.setPlainText(text);
    QAccessibleTextInterface *ours = textOf(&pane);
    QAccessibleTextInterface *theirs = textOf(&reference);
    const int count = int(text.size());
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // Tells whether a character as the user sees it starts at the offset, or the text ends there.
    // It moves the shared finder, so the finder holds no position worth keeping between calls.
    const auto isCharacterStart = [&](int offset) {
        graphemes.setPosition(offset);
        return graphemes.isAtBoundary();
    };

    for (const auto boundary :
         {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
          QAccessible::ParagraphBoundary, QAccessible::LineBoundary}) {
        // The end of the text is included, as a caret can stand there after the last character.
        for (int offset = 0; offset <= count; ++offset) {
            const QByteArray where = "boundary " + QByteArray::number(int(boundary)) + " offset "
                + QByteArray::number(offset);
            const Unit at = unitOf(ours, Which::At, offset, boundary);
            const Unit theirsAt = unitOf(theirs, Which::At, offset, boundary);
            // For a character query from inside a character, the reference may answer with half of
            // it. The pane must give the character around the offset: for an emoji at 1..3, offset
            // 2 has to give a start of 1 and an end of 3.
            if (boundary != QAccessible::CharBoundary || isCharacterStart(offset)) {
                QVERIFY2(at == theirsAt, where);
            } else {
                QVERIFY2(at.start < offset && at.end > offset && isCharacterStart(at.start), where);
            }

            const Unit after = unitOf(ours, Which::After, offset, boundary);
            const Unit theirsAfter = unitOf(theirs, Which::After, offset, boundary);
            // The reference counts where its next unit starts past the current one and at the
            // start of a character. The test against at.start matters when the current unit is
            // empty, as on an empty line at 13..13: an answer of 13..13 passes the first
            // comparison, yet it is the same unit again.
            if (theirsAfter.start >= at.end && theirsAfter.start > at.start
                && isCharacterStart(theirsAfter.start)) {
                QVERIFY2(after == theirsAfter, where);
            } else {
                // Otherwise the pane has to go forward, or say that nothing follows with an empty
                // unit at the end of the text. A reader stepping from unit to unit thus cannot
                // stay in one place.
                QVERIFY2((after.start >= at.end && after.start > at.start)
                             || (after.start == count && after.end == count),
                         where);
            }
            // Whichever rule applied, the text given must be the stretch between the offsets
            // given.
            QVERIFY2(after.text == text.mid(after.start, after.end - after.start), where);

            // Before the first unit, Qt's text box answers that unit again.
            const Unit before = unitOf(ours, Which::Before, offset, boundary);
            // When the current unit starts at 0, it stands in for the reference's answer. It does
            // not start before itself, so the comparison below fails and the pane must answer with
            // an empty unit at 0..0.
            const Unit theirsBefore =
                theirsAt.start > 0 ? unitOf(theirs, Which::Before, offset, boundary) : at;
            if (theirsBefore.start < at.start && isCharacterStart(theirsBefore.start)) {
                QVERIFY2(before == theirsBefore, where);
            } else {
                QVERIFY2(before.start < at.start || (before.start == 0 && before.end == 0), where);
            }
            QVERIFY2(before.text == text.mid(before.start, before.end - before.start), where);
        }
    }
}

void TestLogPaneAccessible::unitsMoveOn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
    QTest::addColumn<Which>("which");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("start");

    // The lines start at offsets 0, 8 and 20, the words "two" and "Four" at 4 and 15, and the text
    // ends at 24. The rows below cross line breaks in both directions, which a search kept within
    // one line would miss.
    const QString lines = u"one two\nthree. Four\nfive"_s;
    QTest::newRow("line after") << lines << QAccessible::LineBoundary << Which::After << 1
                                << u"three. Four"_s << 8;
    QTest::newRow("line before") << lines << QAccessible::LineBoundary << Which::Before << 10
                                 << u"one two"_s << 0;
    // Offset 21 is in the last line, so the answer is empty at 24, the end of the text, rather
    // than "five" again.
    QTest::newRow("no line after the last")
        << lines << QAccessible::LineBoundary << Which::After << 21 << QString() << 24;
    QTest::newRow("word after a line's last")
        << lines << QAccessible::WordBoundary << Which::After << 5 << u"three"_s << 8;
    QTest::newRow("word before a line's first")
        << lines << QAccessible::WordBoundary << Which::Before << 9 << u"two"_s << 4;
    QTest::newRow("no word before the first")
        << lines << QAccessible::WordBoundary << Which::Before << 1 << QString() << 0;
    QTest::newRow("word after a comma")
        << u"hi, you"_s << QAccessible::WordBoundary << Which::After << 2 << u"you"_s << 4;
    // The run of blanks is passed over: the next word after "a" is "b" at 4, not the blanks at
    // 1..4.
    QTest::newRow("word after blanks")
        << u"a   b"_s << QAccessible::WordBoundary << Which::After << 0 << u"b"_s << 4;
    QTest::newRow("sentence after a line's last")
        << lines << QAccessible::SentenceBoundary << Which::After << 16 << u"five"_s << 20;
    QTest::newRow("inside an emoji")
        << u"a\U0001F600b"_s << QAccessible::CharBoundary << Which::At << 2 << u"\U0001F600"_s << 1;
    QTest::newRow("character before one after an emoji")
        << u"a\U0001F600b"_s << QAccessible::CharBoundary << Which::Before << 3 << u"\U0001F600"_s
        << 1;
    QTest::newRow("-1 is the end")
        << u"ab\ncd"_s << QAccessible::LineBoundary << Which::At << -1 << u"cd"_s << 3;
}

void TestLogPaneAccessible::unitsMoveOn()
{
    QFETCH(QString, text);
    QFETCH(QAccessible::TextBoundaryType, boundary);
    QFETCH(Which, which);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    QFETCH(int, start);
    LogTextEdit pane;
    pane.setPlainText(text);
    Unit want;
    want.text = expected;
    want.start = start;
    // The rows give the start alone; the end follows from the length in UTF-16 code units. The
    // emoji at 1 ends at 3, and an empty answer at 24 ends at 24, which is not equal to a Unit
    // left at -1.
    want.end = start + int(expected.size());
    QCOMPARE(unitOf(textOf(&pane), which, offset, boundary), want);
}

void TestLogPaneAccessible::attributeRunsAsQtTextBoxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("logged lines") << u"R: V1\nPort opened"_s;
    QTest::newRow("empty lines") << u"\nS: 0x00 0x00 0x00 \n\nab\n"_s;
    QTest::newRow("one character") << u"x"_s;
    QTest::newRow("empty") << QString();
}

// A screen reader joins a line's attribute runs and reads the line up to
// the end of the last one: the runs cover the text as Qt's text boxes'
// runs do, and say the same of it.
void TestLogPaneAccessible::attributeRunsAsQtTextBoxes()
{
    QFETCH(QString, text);
    LogTextEdit pane;
    pane.setPlainText(text);
    QPlainTextEdit reference;
    reference.setPlainText(text);
    QAccessibleTextInterface *ours = textOf(&pane);
    QAccessibleTextInterface *theirs = textOf(&reference);
    // Runs from two places before the text to one past its end, so the answers outside the text
    // are compared too. For "x" these are the offsets -2 to 2.
    for (int offset = -2; offset <= int(text.size()) + 1; ++offset) {
        Unit run;
        Unit theirRun;
        // Here a Unit holds the attribute string in place of a piece of text, together with the
        // range that string applies to.
        run.text = ours->attributes(offset, &run.start, &run.end);
        theirRun.text = theirs->attributes(offset, &theirRun.start, &theirRun.end);
        QVERIFY2(run == theirRun, "offset " + QByteArray::number(offset));
    }
}

void TestLogPaneAccessible::caretAndSelection()
{
    LogTextEdit pane;
    pane.setPlainText(u"ab\ncd"_s);
    QAccessibleTextInterface *text = textOf(&pane);
    int start = -1;
    int end = -1;

    // The pane's caret and selection, read through the interface.
    pane.setSelection({1, 1}, {0, 2});
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(std::make_pair(start, end), std::make_pair(2, 4));
    QCOMPARE(text->cursorPosition(), 2);
    // There is one selection at most; asking for a second gives 0 and 0 and must not leave the old
    // values in place.
    text->selection(1, &start, &end);
    QCOMPARE(std::make_pair(start, end), std::make_pair(0, 0));

    // Set through the interface, seen on the pane; the selection keeps its direction.
    text->setSelection(0, 4, 1);
    QCOMPARE(pane.anchorPosition(), (LogPosition {1, 1}));
    QCOMPARE(pane.cursorPosition(), (LogPosition {0, 1}));
    QCOMPARE(pane.selectedText(), u"b\nc"_s);
    // Removing the selection leaves the caret where it was, at its moving end.
    text->removeSelection(0);
    QVERIFY(!pane.hasSelection());
    QCOMPARE(pane.cursorPosition(), (LogPosition {0, 1}));
    QCOMPARE(text->selectionCount(), 0);
    text->setCursorPosition(5);
    QCOMPARE(pane.cursorPosition(), (LogPosition {1, 2}));
    text->addSelection(0, 2);
    QCOMPARE(pane.selectedText(), u"ab"_s);
    QCOMPARE(text->cursorPosition(), 2);

    // Out of range: to the ends of the text.
    text->setSelection(0, -3, 100);
    QCOMPARE(pane.selectedText(), u"ab\ncd"_s);
    text->setCursorPosition(100);
    QCOMPARE(text->cursorPosition(), 5);
}

void TestLogPaneAccessible::editing()
{
    LogTextEdit pane;
    pane.setPlainText(u"ab\ncd"_s);
    QAccessibleEditableTextInterface *editable = interfaceOf(&pane)->editableTextInterface();
    QVERIFY(editable);

    // Offset 2 is just before the line break, so the new text, with a break of its own, goes at
    // the end of the first line.
    editable->insertText(2, u"X\nY"_s);
    QCOMPARE(pane.toPlainText(), u"abX\nY\ncd"_s);
    // The end is exclusive: offsets 1 to 3, "bX" and the break after them, are removed, which
    // joins "a" and "Y".
    editable->deleteText(1, 4);
    QCOMPARE(pane.toPlainText(), u"aY\ncd"_s);
    // The range is given backwards and taken as 3..5, which is "cd".
    editable->replaceText(5, 3, u"Z"_s);
    QCOMPARE(pane.toPlainText(), u"aY\nZ"_s);
    // The start is below the text and is cut to 0, so "a" alone is replaced.
    editable->replaceText(-4, 1, u"<"_s);
    QCOMPARE(pane.toPlainText(), u"<Y\nZ"_s);
    // Each is an edit the user can undo.
    pane.undo();
    // One undo brings back the "a", so a replacement is a single step and not a removal and an
    // insertion. The three undos after it take back the other edits.
    QCOMPARE(pane.toPlainText(), u"aY\nZ"_s);
    pane.undo();
    pane.undo();
    pane.undo();
    QCOMPARE(pane.toPlainText(), u"ab\ncd"_s);
}

void TestLogPaneAccessible::geometry()
{
    // Made with new because windowWith() gives it to the window. The window has to be on screen
    // before the boxes and points below mean anything, and 200 lines are far more than its height
    // can show.
    auto *pane = new LogTextEdit;
    QStringList lines;
    for (int i = 0; i < 200; ++i) {
        lines << u"line %1 of the log"_s.arg(i);
    }
    pane->setPlainText(lines.join(u'\n'));
    const auto window = windowWith(pane);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QAccessibleTextInterface *text = textOf(pane);
    QWidget *viewport = pane->viewport();

    // A character's box reaches from the caret place before it to the one after it.
    const QRect second = text->characterRect(1);
    const QRect caret = pane->cursorRect({0, 1});
    // The interface works in screen coordinates and cursorRect() in those of the viewport, hence
    // the mapping.
    QCOMPARE(second.topLeft(), viewport->mapToGlobal(caret.topLeft()));
    QCOMPARE(second.width(), pane->cursorRect({0, 2}).x() - caret.x());
    QCOMPARE(second.height(), caret.height());
    QVERIFY(second.width() > 0);
    // The first line, its break and three characters more: 17 + 1 + 3 = 21, the fourth character
    // of the second line.
    const int onSecondLine = int(lines[0].size()) + 1 + 3;
    // offsetAtPoint() undoes characterRect(): the middle of a character's box leads back to its
    // offset, on the second line as well as on the first.
    QCOMPARE(text->offsetAtPoint(second.center()), 1);
    QCOMPARE(text->offsetAtPoint(text->characterRect(onSecondLine).center()), onSecondLine);
    QCOMPARE(text->offsetAtPoint(viewport->mapToGlobal(QPoint(-5, -5))), -1);
    // No character stands at -1 or at the count itself, so both give an empty box.
    QVERIFY(text->characterRect(-1).isEmpty());
    QVERIFY(text->characterRect(text->characterCount()).isEmpty());

    const int far = int(lines.mid(0, 150).join(u'\n').size()) + 1;
    // Makes sure that the line is out of view to begin with; otherwise the check after scrolling
    // would prove nothing.
    QVERIFY(!viewport->rect().contains(pane->cursorRect({150, 0})));
    text->scrollToSubstring(far, far + 4);
    QVERIFY(viewport->rect().contains(pane->cursorRect({150, 0})));
}

void TestLogPaneAccessible::events_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<Action>("action");
    // The lines are compared in order: the change of text comes first, then the caret, then the
    // selection. An event that is not listed must not be sent.
    QTest::addColumn<QStringList>("expected");

    // Each starts from "Port opened" with the caret after "Port".
    const Action none = [](LogTextEdit &) {};
    // The key and modifiers are captured by value, as the action runs in events(), long after this
    // call has returned. The result is wrapped as an Action because the data columns have that
    // exact type.
    const auto key = [](int key, Qt::KeyboardModifiers modifiers = {}) {
        return Action([=](LogTextEdit &pane) { QTest::keyClick(&pane, Qt::Key(key), modifiers); });
    };
    const auto select = [](LogPosition anchor, LogPosition cursor) {
        return Action([=](LogTextEdit &pane) { pane.setSelection(anchor, cursor); });
    };
    const Action logLine = [](LogTextEdit &pane) { pane.prependLine(u"R: V1"_s); };

    // "R: V1" and its break are 6 characters, so the caret goes from 4 to 10 though it stays at
    // the same place in its line.
    QTest::newRow("logged line") << none << logLine
                                 << QStringList {u"insert 0 \"R: V1\\n\""_s, u"caret 10"_s};
    // The selection moves with the text below the new line: 2..4 becomes 8..10, and is told again
    // for that reason.
    QTest::newRow("logged line above a selection")
        << select({0, 2}, {0, 4}) << logLine
        << QStringList {u"insert 0 \"R: V1\\n\""_s, u"caret 10"_s, u"selection 8 10"_s};
    QTest::newRow("typing") << none << key(Qt::Key_X)
                            << QStringList {u"insert 4 \"x\""_s, u"caret 5"_s};
    QTest::newRow("backspace") << none << key(Qt::Key_Backspace)
                               << QStringList {u"remove 3 \"t\""_s, u"caret 3"_s};
    // The caret stays at 4, so no caret event is expected.
    QTest::newRow("delete") << none << key(Qt::Key_Delete) << QStringList {u"remove 4 \" \""_s};
    QTest::newRow("caret moved") << none << key(Qt::Key_Right) << QStringList {u"caret 5"_s};
    QTest::newRow("selecting") << none << key(Qt::Key_Right, Qt::ShiftModifier)
                               << QStringList {u"caret 5"_s, u"selection 4 5"_s};
    // Replaced text is told as one update, not as a removal and an insertion. The selection has
    // ended, which is told as an empty one at the caret.
    QTest::newRow("typing over a selection")
        << select({0, 4}, {0, 8}) << key(Qt::Key_X)
        << QStringList {u"update 4 \" ope\" \"x\""_s, u"caret 5"_s, u"selection 5 5"_s};
    QTest::newRow("typing over a selection made leftwards")
        << select({0, 8}, {0, 4}) << key(Qt::Key_X)
        << QStringList {u"update 4 \" ope\" \"x\""_s, u"caret 5"_s, u"selection 5 5"_s};
    QTest::newRow("backspace over a selection")
        << select({0, 4}, {0, 8}) << key(Qt::Key_Backspace)
        << QStringList {u"remove 4 \" ope\""_s, u"caret 4"_s, u"selection 4 4"_s};
    // Typing the x belongs to the setup, whose events events() throws away; the undo is what is
    // heard.
    QTest::newRow("undo") << key(Qt::Key_X) << Action([](LogTextEdit &pane) { pane.undo(); })
                          << QStringList {u"remove 4 \"x\""_s, u"caret 4"_s};
    QTest::newRow("selected through the interface")
        << none << Action([](LogTextEdit &pane) { textOf(&pane)->setSelection(0, 2, 6); })
        << QStringList {u"caret 6"_s, u"selection 2 6"_s};
    // The old text is gone when the pane is told: its length is told, as
    // Qt's text boxes do.
    QTest::newRow("cleared") << none << Action([](LogTextEdit &pane) { pane.clear(); })
                             << QStringList {u"remove 0 \"           \""_s, u"caret 0"_s};
    QTest::newRow("text set") << select({0, 2}, {0, 4}) << Action([](LogTextEdit &pane) {
        pane.setPlainText(u"a\nb"_s);
    }) << QStringList {u"update 0 \"           \" \"a\\nb\""_s, u"caret 0"_s, u"selection 0 0"_s};
}

void TestLogPaneAccessible::events()
{
    QFETCH(Action, setup);
    QFETCH(Action, action);
    QFETCH(QStringList, expected);
    // With accessibility off the pane's events are not to be expected, so the comparison would
    // fail for a reason outside the pane.
    if (!m_active) {
        QSKIP("Qt's accessibility cannot be turned on here");
    }
    LogTextEdit pane;
    pane.setPlainText(u"Port opened"_s);
    pane.setCursorPosition({0, 4});
    setup(pane);
    // Filling the pane and the setup make events of their own. The comparison follows the action
    // with no return to the event loop, so the events must be sent during the action itself.
    heard.clear();
    action(pane);
    QCOMPARE(heard, expected);
}

void TestLogPaneAccessible::destroyedPane()
{
    auto pane = std::make_unique<LogTextEdit>();
    pane->setPlainText(u"ab"_s);
    // The id is what outlives the pane here: the interface is looked up by it once before and once
    // after the pane is deleted. The first lookup shows that the second fails because the pane is
    // gone.
    const QAccessible::Id id = QAccessible::uniqueId(interfaceOf(pane.get()));
    QVERIFY(QAccessible::accessibleInterface(id));
    pane.reset();
    QVERIFY(!QAccessible::accessibleInterface(id));
}

// Queries and events cost per line: at a million lines they answer as at a few.
void TestLogPaneAccessible::millionLines()
{
    const int lines = 1'000'000;
    LogTextEdit pane;
    // Eight characters and a line break each; the last one logged on top.
    const auto lineText = [](int i) { return u"L%1"_s.arg(i, 7, 10, QLatin1Char('0')); };
    // Logged unheard, and with accessibility off where it can be turned
    // off: a million events are not what this checks.
    listening = false;
    // Remembered so that accessibility is turned back on after the filling only if it was on
    // before.
    const bool wasActive = QAccessible::isActive();
    setAccessibilityActive(false);
    for (int i = 0; i < lines; ++i) {
        pane.prependLine(lineText(i));
        // The scroll area's queued calls, one a line, would pile up.
        if (i % 10'000 == 0) {
            QCoreApplication::processEvents();
        }
    }
    if (wasActive) {
        setAccessibilityActive(true);
    }
    listening = true;
    QAccessibleTextInterface *text = textOf(&pane);
    // A line takes 9 characters with its break, and the bottom line has no break: 8,999,999 in
    // all.
    QCOMPARE(text->characterCount(), lines * 9 - 1);

    const int line = lines / 2 + 123; // from the top
    const int offset = line * 9 + 3;
    Unit want;
    // Lines are logged on top, so the numbers fall from top to bottom: the top line is 999,999 and
    // this one is 499,876, "L0499876".
    want.text = lineText(lines - 1 - line);
    want.start = line * 9;
    want.end = want.start + 8;
    QCOMPARE(unitOf(text, Which::At, offset, QAccessible::LineBoundary), want);
    // A letter followed by digits is a single word, so the word is the whole line.
    QCOMPARE(unitOf(text, Which::At, offset, QAccessible::WordBoundary), want);
    // Nine characters from column 3: the last five of this line, its break and the first three of
    // the next, "99876\\nL04".
    QCOMPARE(text->text(offset, offset + 9),
             want.text.mid(3) + u'\n' + lineText(lines - 2 - line).left(3));
    want.text = lineText(lines - 2 - line);
    want.start += 9;
    want.end += 9;
    QCOMPARE(unitOf(text, Which::After, offset, QAccessible::LineBoundary), want);
    text->setCursorPosition(offset);
    QCOMPARE(pane.cursorPosition(), (LogPosition {line, 3}));

    // The queries above work without accessibility being on; the event check below needs it, so
    // the skip comes here and not at the start.
    if (!m_active) {
        QSKIP("Qt's accessibility cannot be turned on here");
    }
    heard.clear();
    pane.prependLine(u"R: V1"_s);
    // One more line on top sends an insertion of that line alone and a caret 6 further on, not the
    // text of the whole log.
    QCOMPARE(heard, QStringList({u"insert 0 \"R: V1\\n\""_s, u"caret %1"_s.arg(offset + 6)}));
}

QTEST_MAIN(TestLogPaneAccessible)
#include "tst_logpane_accessible.moc"
