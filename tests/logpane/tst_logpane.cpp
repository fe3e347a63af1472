// The log pane: newest line first, every line kept at a small cost in
// memory, and an editable text box whose typed text moves down with the log.

#include "log_document.h"
#include "log_layouts.h"
#include "log_memory.h"
#include "log_selection_mime.h"
#include "log_text_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTestEventList>
#include <QTimer>

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>

#include <functional>
#include <memory>

// Drives the log pane from outside and from within. Most tests put a pane on the screen, send it
// key, mouse, input method or drag events, and compare its text, caret, selection and scroll bars
// with values worked out by hand. Others work on the document, the line store, the layouts or the
// offered selection without a window, checking them against a plain Qt model, a fresh object or a
// known text. The last runs a second program and moves the real pointer. Each test builds its own
// objects, so what they share is the application, with its clipboard and its windows.
Q_DECLARE_METATYPE(LogTextEdit::Position)
using DocumentEdit = std::function<void(LogDocument &)>;
// Lets a table column hold a callable, so that each row of offeredTextNeverChanges_data() brings
// its own change to the document and QFETCH hands it back by type.
Q_DECLARE_METATYPE(DocumentEdit)

namespace {

// The pane small and shown, holding `count` lines "R: line N", more than
// it shows.
bool showLines(LogTextEdit &pane, int count)
{
    // The height leaves room for a few lines only: the callers need something to scroll.
    pane.resize(300, 120);
    // Set as one text and not logged one by one, since logging puts the newest on top: here line N
    // of the text is also index N in the pane.
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        lines.append(QStringLiteral("R: line %1").arg(i));
    }
    pane.setPlainText(lines.join(QLatin1Char('\n')));
    pane.show();
    // QVERIFY leaves its function by a plain return, which a function returning bool can't have,
    // so the result goes back and each caller verifies it in its own body.
    return QTest::qWaitForWindowExposed(&pane);
}

} // namespace

// Qt Test runs the private slots as tests in the order declared here. A slot whose name ends in
// _data fills the table for the test it is named after, and that test then runs once for each row.
// cleanup() is no test: it runs after each test, and after each row of a table.
class tst_LogPane : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void newestLineFirst();
    void typedTextMovesDownWithTheLog();
    void editing_data();
    void editing();
    void selectAndCopy();
    void longLineIsNotWrapped();
    void windowShortcutsPassThrough();
    void offsetsFollowEveryChange();
    void storeKeepsEveryText();
    void longLineEditsMeasureAsAWhole();
    void undoKeepsItsPlaceAsLinesArrive();
    void loggedLineIsALineOfItsOwn();
    void longLineEditsKeepMemoryFlat();
    void pageKeysTurnAScreen();
    void inputMethodComposesAtTheCaret();
    void dragBeyondTheEdgeScrolls();
    void selectionScrollsFasterFartherOut();
    void dragHeldAtTheEdgeScrolls();
    void selectionsReachThePrimarySelection();
    void offeredTextNeverChanges_data();
    void offeredTextNeverChanges();
    void textDroppedIn();
    void textDraggedOutToAnotherProgram();
};

void tst_LogPane::cleanup()
{
    // The tests' own windows are local objects, gone by now even when a failed check returned
    // early. What is still visible was left behind by something else, and could take the focus or
    // the activation that the next test waits for.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName() + " left open"));
    }
}

void tst_LogPane::newestLineFirst()
{
    // Never shown: logging has to work without a window. The first line takes the place of the
    // empty pane's one line, so the text is "first" and not "first" with an empty line below.
    LogTextEdit pane;
    pane.prependLine(QStringLiteral("first"));
    QCOMPARE(pane.toPlainText(), QStringLiteral("first"));
    pane.prependLine(QStringLiteral("second"));
    pane.prependLine(QStringLiteral("third"));
    QCOMPARE(pane.toPlainText(), QStringLiteral("third\nsecond\nfirst"));
    QCOMPARE(pane.lineCount(), 3);
}

void tst_LogPane::typedTextMovesDownWithTheLog()
{
    LogTextEdit pane;
    pane.prependLine(QStringLiteral("Port opened"));
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setFocus();

    // End puts the caret on the logged line itself. Text typed straight after logging into an
    // empty pane goes on a line of its own instead, as loggedLineIsALineOfItsOwn() checks.
    QTest::keyClick(&pane, Qt::Key_End);
    QTest::keyClicks(&pane, QStringLiteral(" - checked"));
    QTest::keyClick(&pane, Qt::Key_Return);
    QTest::keyClicks(&pane, QStringLiteral("note"));
    QCOMPARE(pane.toPlainText(), QStringLiteral("Port opened - checked\nnote"));

    pane.prependLine(QStringLiteral("S: 0x00 0x00 0x00 "));
    pane.prependLine(QStringLiteral("R: Echo!"));
    QTest::keyClicks(&pane, QStringLiteral(" to self"));
    QCOMPARE(pane.toPlainText(),
             QStringLiteral("R: Echo!\nS: 0x00 0x00 0x00 \nPort opened - checked\nnote to self"));
    QCOMPARE(pane.cursorPosition().line, 3);
}

void tst_LogPane::editing_data()
{
    // The names here must match the variables fetched in editing(), and each row streams its
    // values in the order of these columns.
    QTest::addColumn<QString>("text");
    QTest::addColumn<LogTextEdit::Position>("caret");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("expected");

    // Records the key clicks without needing a pane; editing() replays them later on the one it
    // has made for the row.
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        QTestEventList events;
        for (const auto &[key, modifiers] : list) {
            events.addKeyClick(key, modifiers);
        }
        return events;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;

    QTest::newRow("Enter splits the line")
        << QStringLiteral("abcd") << LogTextEdit::Position {0, 2} << keys({{Qt::Key_Return, none}})
        << QStringLiteral("ab\ncd");
    QTest::newRow("Backspace at a line's start joins it to the one above")
        << QStringLiteral("ab\ncd") << LogTextEdit::Position {1, 0}
        << keys({{Qt::Key_Backspace, none}}) << QStringLiteral("abcd");
    QTest::newRow("Delete at a line's end joins the next")
        << QStringLiteral("ab\ncd") << LogTextEdit::Position {0, 2}
        << keys({{Qt::Key_Delete, none}}) << QStringLiteral("abcd");
    // From column 1 two steps right select "bc"; X without Shift types a small x in its place, so
    // "abcd" becomes "axd".
    QTest::newRow("typing replaces the selection")
        << QStringLiteral("abcd") << LogTextEdit::Position {0, 1}
        << keys({{Qt::Key_Right, Qt::ShiftModifier},
                 {Qt::Key_Right, Qt::ShiftModifier},
                 {Qt::Key_X, none}})
        << QStringLiteral("axd");
    // The selection runs from {0, 1} to {2, 1}, so "b", the whole middle line and "e" go with both
    // line breaks, and "a" meets "f".
    QTest::newRow("a selection over lines is deleted whole")
        << QStringLiteral("ab\ncd\nef") << LogTextEdit::Position {0, 1}
        << keys({{Qt::Key_Down, Qt::ShiftModifier},
                 {Qt::Key_Down, Qt::ShiftModifier},
                 {Qt::Key_Delete, none}})
        << QStringLiteral("af");
    // Cutting "ab" empties the first line but leaves its break, so Down still has a line to go to
    // and the result begins with a line break.
    QTest::newRow("cut and paste moves text")
        << QStringLiteral("ab\ncd") << LogTextEdit::Position {0, 0}
        << keys({{Qt::Key_End, Qt::ShiftModifier},
                 {Qt::Key_X, Qt::ControlModifier},
                 {Qt::Key_Down, none},
                 {Qt::Key_End, none},
                 {Qt::Key_V, Qt::ControlModifier}})
        << QStringLiteral("\ncdab");
    // Tab usually moves the focus to the next widget in Qt; the pane has to take it as text.
    QTest::newRow("Tab types a tab") << QStringLiteral("ab") << LogTextEdit::Position {0, 1}
                                     << keys({{Qt::Key_Tab, none}}) << QStringLiteral("a\tb");
}

void tst_LogPane::editing()
{
    QFETCH(QString, text);
    QFETCH(LogTextEdit::Position, caret);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, expected);

    LogTextEdit pane;
    pane.setPlainText(text);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setFocus();
    // The caret is set once the text is there, as the position must exist in it; the replayed keys
    // then start from this place.
    pane.setCursorPosition(caret);
    keys.simulate(&pane);
    QCOMPARE(pane.toPlainText(), expected);
}

void tst_LogPane::selectAndCopy()
{
    LogTextEdit pane;
    pane.prependLine(QStringLiteral("S: 0x07 0x00 0x00 "));
    pane.prependLine(QStringLiteral("R: 0x4F 0x4B <CR><LF>"));
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setFocus();
    QClipboard *clipboard = QApplication::clipboard();

    // A drag from the middle of the top line into the line below.
    QWidget *viewport = pane.viewport();
    // cursorRect() answers in the viewport's coordinates, and the viewport is also where a scroll
    // area takes its mouse events; the keys go to the pane. Column 3 is just before "0x4F" and
    // column 7 just behind "S: 0x07", which makes the copied text run over the line break.
    const QPoint from = pane.cursorRect({0, 3}).center();
    const QPoint to = pane.cursorRect({1, 7}).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), QStringLiteral("0x4F 0x4B <CR><LF>\nS: 0x07"));

    // Column 9 lies inside the second word, which covers columns 8 to 11. The word is taken
    // without the spaces around it.
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, pane.cursorRect({0, 9}).center());
    QCOMPARE(pane.selectedText(), QStringLiteral("0x4B"));

    QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard->text(), pane.toPlainText());
}

void tst_LogPane::longLineIsNotWrapped()
{
    LogTextEdit pane;
    pane.resize(200, 100);
    const QString line = hexReply();
    pane.prependLine(line);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QCOMPARE(pane.lineCount(), 1);
    // A line broken to the view's width would leave nothing to scroll sideways, so a maximum above
    // 0 shows that it runs on past the edge.
    QVERIFY(pane.horizontalScrollBar()->maximum() > 0);

    pane.setFocus();
    QTest::keyClick(&pane, Qt::Key_End);
    QCOMPARE(pane.cursorPosition().column, int(line.size()));
    QVERIFY2(pane.horizontalScrollBar()->value() > 0, "the caret at the end is scrolled into view");
    // A scrolled bar alone doesn't prove that the caret can be seen; its rectangle must also lie
    // within the viewport.
    QVERIFY(pane.viewport()->rect().contains(pane.cursorRect(pane.cursorPosition()).center()));
}

// The menu's shortcuts work while the pane has the focus, and type nothing.
void tst_LogPane::windowShortcutsPassThrough()
{
    QMainWindow window;
    auto *pane = new LogTextEdit(&window);
    window.setCentralWidget(pane);
    QAction *echo =
        window.menuBar()->addMenu(QStringLiteral("Switch"))->addAction(QStringLiteral("Echo"));
    echo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // This action is in no menu and belongs to the window alone, so its shortcut has to work
    // without a menu entry behind it.
    QAction *input3 = window.addAction(QStringLiteral("Input 3"));
    input3->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D));
    QSignalSpy echoed(echo, &QAction::triggered);
    QSignalSpy switched(input3, &QAction::triggered);
    window.show();
    window.activateWindow();
    // Window shortcuts fire only in the active window, so waiting for it to be exposed would not
    // be enough here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    pane->setFocus();

    // Before a shortcut fires, Qt asks the widget with the focus, by a ShortcutOverride event,
    // whether it wants the key for itself. Were the pane to accept either of these, the action
    // would not be triggered.
    QTest::keyClick(pane, Qt::Key_E, Qt::ControlModifier);
    QTest::keyClick(pane, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    QCOMPARE(echoed.count(), 1);
    QCOMPARE(switched.count(), 1);
    QCOMPARE(pane->toPlainText(), QString());
}

// Offsets in the whole text, which screen readers ask for, agree with the
// text itself after lines are logged, typed, split, joined and removed.
void tst_LogPane::offsetsFollowEveryChange()
{
    LogDocument document;
    // A fixed seed gives the same run of edits each time, so a failure can be repeated.
    QRandomGenerator random(7);
    // Walks the whole document, adding up line lengths, and asks for the start, the middle and the
    // end of each line in both directions. For "a\nbb\n\nccc" the lines start at 0, 2, 5 and 6 and
    // the count is 9; in the empty line all three columns are 0.
    const auto check = [&](const char *step) {
        const QString text = document.toPlainText();
        QCOMPARE(document.characterCount(), int(text.size()));
        int offset = 0;
        for (int line = 0; line < document.lineCount(); ++line) {
            QVERIFY2(document.offsetOf({line, 0}) == offset, step);
            const int length = document.lineLength(line);
            for (const int column : {0, length / 2, length}) {
                const LogPosition position = document.positionOf(offset + column);
                QVERIFY2(position == (LogPosition {line, column}), step);
            }
            // The line break counts as one character. The offset just before it still belongs to
            // the end of this line, and the next one to the start of the line below.
            offset += length + 1;
        }
    };
    for (int round = 0; round < 300; ++round) {
        const int line = int(random.bounded(document.lineCount()));
        // One more than the length, so that the place behind the last character, where a caret may
        // stand, is drawn too.
        const LogPosition at {line, int(random.bounded(document.lineLength(line) + 1))};
        switch (random.bounded(6)) {
        case 0:
            document.prependLine(QStringLiteral("R: %1").arg(round));
            check("logged");
            break;
        case 1:
            // One call may bring several lines, with either kind of line break; the offsets must
            // agree with whatever text comes of it.
            document.prependLine(
                QStringLiteral("R: %1\r\nwith a reply\nof three lines").arg(round));
            check("logged over lines");
            break;
        case 5:
            // Starting over is kept rare, in rounds 5, 105 and 205 at most and only if the draw
            // falls on it, so that the document has time to grow in between.
            if (round % 100 == 5) {
                document.setPlainText(QStringLiteral("a\nbb\n\nccc"));
                check("set");
            }
            break;
        case 2:
            document.replace(at, at, QStringLiteral("x\ny"));
            check("a line split");
            break;
        case 3:
            // Reaches two lines down, so it usually takes out a whole line and joins what is left
            // around it. Near the bottom there may be no such line, so the end is clamped into the
            // document first.
            document.replace(at, document.clamped({at.line + 2, 1}), QString());
            check("lines joined");
            break;
        default:
            document.replace(at, at, QStringLiteral("typed"), LogDocument::Edit::Typing);
            check("typed");
            break;
        }
    }
}

// Logged lines share the store's blocks with the lines around them; edits,
// removals and a cleared pane must leave every other text as it was.
void tst_LogPane::storeKeepsEveryText()
{
    LogLines lines;
    // Goes through the same changes as the store, one for one; being a plain list of strings, it
    // says what the store should hold.
    QStringList model;
    QRandomGenerator random(11);
    // Half of the texts are short and plain, a quarter hold letters outside Latin-1, and a quarter
    // are 9000 to 9006 characters long. The round number goes into each of them, as digits or as
    // the letter and length, so that texts mixed up with one another usually differ.
    const auto text = [&](int round) {
        switch (random.bounded(4)) {
        case 0:
            return QStringLiteral("\u00C9cho \u05E9\u05DC\u05D5\u05DD %1").arg(round);
        case 1:
            return QString(9000 + round % 7, QLatin1Char('a' + round % 26));
        default:
            return QStringLiteral("S: 0x%1 0x00 0x00 ").arg(round % 256, 2, 16, QLatin1Char('0'));
        }
    };
    for (int round = 0; round < 20000; ++round) {
        const int index = model.isEmpty() ? 0 : int(random.bounded(model.size()));
        const int choice = int(random.bounded(20));
        // Of 20 draws 14 log a line, 2 replace one, 3 remove a run and 1 may clear. An empty model
        // turns any draw into logging, so the other branches have a line at `index` to work on.
        if (choice < 14 || model.isEmpty()) {
            const QString logged = text(round);
            lines.insert(0, logged, round);
            model.prepend(logged);
        } else if (choice < 16) {
            const QString typed = text(round) + QStringLiteral(" typed");
            lines.replace(index, typed, round);
            model[index] = typed;
        } else if (choice < 19) {
            // Cuts the run off at the end of the list: with 10 lines and index 7, at most 3 are
            // removed.
            const int count = std::min(int(random.bounded(200)) + 1, int(model.size()) - index);
            lines.remove(index, count);
            model.remove(index, count);
        } else if (round % 5000 == 19) {
            lines.clear();
            model.clear();
        }
        // Comparing all lines in every round would be slow, so it is done after each thousand. All
        // of them are read, not just those changed, because damage to a neighbour is what this
        // looks for.
        if (round % 1000 == 999) {
            QCOMPARE(lines.count(), int(model.size()));
            for (int i = 0; i < lines.count(); ++i) {
                QCOMPARE(lines.text(i), model[i]);
            }
        }
    }
}

// A long line is measured in pieces, and after an edit only the changed
// ones; it must come to what measuring it afresh gives. Each piece counts
// here, so that pieces cut differently show.
void tst_LogPane::longLineEditsMeasureAsAWhole()
{
    LogLines lines;
    // Added over three pieces, a text of 60000 units comes to 360000, and over four to 460000: a
    // cut too many can't hide behind the right total length.
    const auto measure = [](QStringView text) { return qreal(text.size() + 100000); };
    // Lives through all the rounds and so can carry over what it measured for the text before;
    // `afresh`, made anew in each round, has nothing to carry over.
    LogLayouts edited(lines, measure);
    QRandomGenerator random(5);
    // Words with a space after them, right-to-left letters, Chinese with no spaces at all, and an
    // e followed by a combining accent: texts that offer quite different places to cut.
    const QString words[] = {QStringLiteral("word "), QStringLiteral("\u05E9\u05DC\u05D5\u05DD "),
                             QStringLiteral("\u4F60\u597D"), QStringLiteral("e\u0301")};
    QString text;
    while (text.size() < 60000) {
        text += words[random.bounded(4)];
    }
    for (int round = 0; round < 200; ++round) {
        // Any index will do, even one between an e and its accent, so edits also fall where no
        // user's caret would.
        const int at = int(random.bounded(text.size()));
        // One round in three removes up to 2999 units; the others insert a word 1 to 399 times,
        // which is 1995 units at the most. So the changes range from a small part of a piece to a
        // long stretch.
        if (round % 3 == 0) {
            text.remove(at, std::min<qsizetype>(random.bounded(3000), text.size() - at));
        } else {
            text.insert(at, words[random.bounded(4)].repeated(int(random.bounded(1, 400))));
        }
        LogLayouts afresh(lines, measure);
        QCOMPARE(edited.lineWidth(text), afresh.lineWidth(text));
    }
}

// Undo takes back what the user did, never a logged line, and finds its
// place however many lines were logged above it since.
void tst_LogPane::undoKeepsItsPlaceAsLinesArrive()
{
    LogTextEdit pane;
    pane.prependLine(QStringLiteral("Port opened"));
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setFocus();
    // Nothing has been typed yet, so undo has no step to take back and the logged line must stay.
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane.toPlainText(), QStringLiteral("Port opened"));

    QTest::keyClick(&pane, Qt::Key_End);
    // What follows makes three undo steps: " ok", the line break, and "note".
    QTest::keyClicks(&pane, QStringLiteral(" ok"));
    QTest::keyClick(&pane, Qt::Key_Return);
    QTest::keyClicks(&pane, QStringLiteral("note"));
    pane.prependLine(QStringLiteral("S: 0x07 0x00 0x00 "));
    pane.prependLine(QStringLiteral("R: 0x4F 0x4B"));
    const QString logged = QStringLiteral("R: 0x4F 0x4B\nS: 0x07 0x00 0x00 \n");

    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane.toPlainText(), logged + QStringLiteral("Port opened ok\n"));
    QCOMPARE(pane.cursorPosition(), (LogPosition {3, 0}));
    // Logged between two undo steps: the places of the steps still waiting must move down one more
    // line.
    pane.prependLine(QStringLiteral("R: late"));
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane.toPlainText(),
             QStringLiteral("R: late\n") + logged + QStringLiteral("Port opened"));
    QCOMPARE(pane.cursorPosition(), (LogPosition {3, 11}));

    // Redo brings back all three steps: the line logged in between must neither drop them nor put
    // them in the wrong line.
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pane.toPlainText(),
             QStringLiteral("R: late\n") + logged + QStringLiteral("Port opened ok\nnote"));
}

// A line logged into the emptied pane takes its one empty line on screen,
// but typing right after goes below it, and undo brings the user's text back
// below the lines logged since, never glued to one.
void tst_LogPane::loggedLineIsALineOfItsOwn()
{
    LogTextEdit pane;
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setFocus();
    for (const QString &start : {QStringLiteral("typed"), QString()}) {
        // The pane's first line logged, or a text the user typed.
        if (start.isEmpty()) {
            pane.clear();
            pane.prependLine(QStringLiteral("Port opened"));
        } else {
            pane.setPlainText(start);
        }
        // Either "typed" or "Port opened"; the second undo below has to bring back exactly this.
        const QString before = pane.toPlainText();
        QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&pane, Qt::Key_Delete);
        QCOMPARE(pane.toPlainText(), QString());
        // The first of these takes the empty line's place and the second goes on top of it, yet
        // "note" has to start a line of its own below both.
        pane.prependLine(QStringLiteral("S: 0x01 0x00 0x00 "));
        pane.prependLine(QStringLiteral("R: 2"));
        QTest::keyClicks(&pane, QStringLiteral("note"));
        QCOMPARE(pane.toPlainText(), QStringLiteral("R: 2\nS: 0x01 0x00 0x00 \nnote"));
        // The first undo takes back "note" and the second the deletion. The restored text comes to
        // stand below the two logged lines, with the caret at its end.
        QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(pane.toPlainText(), QStringLiteral("R: 2\nS: 0x01 0x00 0x00 \n") + before);
        QCOMPARE(pane.cursorPosition(), pane.document().end());
    }
    pane.clear();
    pane.prependLine(QStringLiteral("R: 3"));
    // Typing would now go below the logged line, though the text holds no such line yet. Backspace
    // from there must not eat into the logged line.
    QTest::keyClick(&pane, Qt::Key_Backspace);
    QCOMPARE(pane.toPlainText(), QStringLiteral("R: 3"));
}

// A switch that never ends its line, or a pasted megabyte: typing in it
// repaints as usual and leaves no old layouts behind.
void tst_LogPane::longLineEditsKeepMemoryFlat()
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    // AddressSanitizer puts its own allocator in place of malloc, so glibc's counters would miss
    // what the pane takes.
    QSKIP("the heap is measured through glibc's own allocator");
#endif
    LogTextEdit pane;
    pane.resize(400, 200);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    pane.setFont(font); // the window's font is fixed-pitch too
    QString line;
    // Five characters at a time, so the line ends up 1048580 long; the mask keeps each number to
    // two digits.
    for (int i = 0; line.size() < 1024 * 1024; ++i) {
        line += QStringLiteral("0x%1 ").arg(i & 0xFF, 2, 16, QLatin1Char('0'));
    }
    pane.prependLine(line);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setFocus();
    // In the middle, so that every edit has half a megabyte of text on either side of it.
    pane.setCursorPosition({0, int(line.size()) / 2});
    pane.viewport()->repaint();
    // One edit and two repaints come before the first reading, so that what is set up once and
    // then kept isn't counted as growth.
    QTest::keyClick(&pane, Qt::Key_A);
    pane.viewport()->repaint();

    const qint64 before = heapInUse();
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(&pane, Qt::Key_B);
        // repaint() paints at once, where update() could merge several requests into one; so each
        // key is followed by a painting of its own.
        pane.viewport()->repaint();
    }
    const qint64 grown = heapInUse() - before;
    // The line takes about 2 MiB as UTF-16, so keeping a copy for each of the 100 keys would come
    // to some 200 MiB, far over this limit.
    QVERIFY2(grown < 8 * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 bytes").arg(grown)));
    // The one A typed before the measuring and the hundred Bs.
    QCOMPARE(pane.document().lineLength(0), int(line.size()) + 101);
}

// A page turns by the lines wholly shown, the caret keeping its row; the
// pane's lines are whole pixels high, so its pages are not always those of
// Qt's own text box.
void tst_LogPane::pageKeysTurnAScreen()
{
    LogTextEdit pane;
    pane.resize(300, 150);
    QStringList lines;
    for (int i = 0; i < 40; ++i) {
        lines.append(QStringLiteral("line %1").arg(i));
    }
    pane.setPlainText(lines.join(QLatin1Char('\n')));
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setFocus();
    pane.setCursorPosition({1, 2});
    QScrollBar *bar = pane.verticalScrollBar();
    // The bar counts in lines, so a page step can be added to a line number. It must be more than
    // 1, or a page could not be told from a single step.
    const int page = bar->pageStep();
    QVERIFY(page > 1);

    QTest::keyClick(&pane, Qt::Key_PageDown);
    QCOMPARE(bar->value(), page);
    QCOMPARE(pane.cursorPosition(), (LogPosition {1 + page, 2}));
    // With Shift the anchor stays where the first page left the caret. For a page of 8 lines the
    // caret goes from 1 to 9 and then to 17, with the anchor at 9.
    QTest::keyClick(&pane, Qt::Key_PageDown, Qt::ShiftModifier);
    QCOMPARE(pane.cursorPosition(), (LogPosition {1 + 2 * page, 2}));
    QCOMPARE(pane.anchorPosition(), (LogPosition {1 + page, 2}));
    QTest::keyClick(&pane, Qt::Key_PageUp);
    QTest::keyClick(&pane, Qt::Key_PageUp);
    QCOMPARE(pane.cursorPosition(), (LogPosition {1, 2}));
    QCOMPARE(bar->value(), 0);
    // The view is at the top already, so there is no page to turn: the caret goes to the first
    // line and keeps its column.
    QTest::keyClick(&pane, Qt::Key_PageUp);
    QCOMPARE(pane.cursorPosition(), (LogPosition {0, 2}));
}

// An input method's text shows at the caret while it is composed, and only
// what it commits enters the text.
void tst_LogPane::inputMethodComposesAtTheCaret()
{
    LogTextEdit pane;
    pane.setPlainText(QStringLiteral("R: V1\nab"));
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setFocus();
    pane.setCursorPosition({1, 1});
    const QRect caretBefore = pane.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY(pane.rect().contains(caretBefore.center()));

    // The first argument is the text still being composed. It is painted, but the document and
    // what the pane reports about it must stay as they were.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QApplication::sendEvent(&pane, &composing);
    pane.viewport()->repaint();
    QCOMPARE(pane.toPlainText(), QStringLiteral("R: V1\nab"));
    // The surrounding text is the caret's own line and not the whole log, and the position below
    // counts within that line.
    QCOMPARE(pane.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab"));
    QCOMPARE(pane.inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);

    // Its composed text is empty, which ends the composing; the commit string then goes in at
    // column 1 and moves the caret to 2.
    QInputMethodEvent committed;
    committed.setCommitString(QString::fromUtf8("\u304B"));
    QApplication::sendEvent(&pane, &committed);
    QCOMPARE(pane.toPlainText(), QString::fromUtf8("R: V1\na\u304Bb"));
    QCOMPARE(pane.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    QVERIFY(pane.inputMethodQuery(Qt::ImCursorRectangle).toRect().x() > caretBefore.x());

    // A commit that replaces the characters before the caret, as a
    // correcting input method sends it.
    QInputMethodEvent corrected;
    // Starts two characters before the caret and replaces two: the "a" and the kana make way for
    // "xy", and the "b" behind the caret stays.
    corrected.setCommitString(QStringLiteral("xy"), -2, 2);
    QApplication::sendEvent(&pane, &corrected);
    QCOMPARE(pane.toPlainText(), QStringLiteral("R: V1\nxyb"));
}

// Dragging a selection past the pane's edge keeps scrolling and selecting.
void tst_LogPane::dragBeyondTheEdgeScrolls()
{
    LogTextEdit pane;
    QVERIFY(showLines(pane, 60));
    QWidget *viewport = pane.viewport();
    const QPoint start = pane.cursorRect({0, 3}).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    // Sent straight to the viewport, as a pressed mouse keeps reporting to the widget it was
    // pressed in even when outside of it. No button caused the move, hence NoButton, but the left
    // one is held.
    QMouseEvent below(QEvent::MouseMove, QPointF(start.x(), viewport->height() + 20),
                      viewport->mapToGlobal(QPointF(start.x(), viewport->height() + 20)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &below);
    // No further mouse event is sent, so the steps after the first must come from the pane itself
    // while the mouse rests.
    QTRY_VERIFY(pane.verticalScrollBar()->value() >= 3);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, start);
    const int scrolled = pane.verticalScrollBar()->value();
    // Two ticks of a timer started after the release, each as long as the
    // slowest step (100 ms): a step still due would have come before them.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
    tick.start(100);
    QVERIFY(QTest::qWaitFor([&ticks] { return ticks >= 2; }, 15000));
    QCOMPARE(pane.verticalScrollBar()->value(), scrolled);
    QCOMPARE(pane.anchorPosition(), (LogPosition {0, 3}));
    // The release was on the top row, which by then shows line `scrolled`; the caret may have come
    // back that far, but not above it.
    QVERIFY(pane.cursorPosition().line >= scrolled);
}

// Past the edge, the farther out the mouse, the faster the view scrolls:
// ten times the lines in less than three times the time.
void tst_LogPane::selectionScrollsFasterFartherOut()
{
    LogTextEdit pane;
    // Enough lines that the fast scrolling doesn't run into the end of the text.
    QVERIFY(showLines(pane, 2000));
    QWidget *viewport = pane.viewport();
    const QPoint start = pane.cursorRect({0, 3}).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    const auto moveBelow = [&](int pixels) {
        const QPointF point(start.x(), viewport->height() + pixels);
        QMouseEvent move(QEvent::MouseMove, point, viewport->mapToGlobal(point), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    QScrollBar *vertical = pane.verticalScrollBar();
    QElapsedTimer clock;
    clock.start();
    moveBelow(2);
    QTRY_VERIFY_WITH_TIMEOUT(vertical->value() >= 3, 10000);
    // restart() gives the time so far and begins again from 0, so the second span doesn't include
    // the first.
    const qint64 near = clock.restart();
    const int from = vertical->value();
    moveBelow(150);
    QTRY_VERIFY_WITH_TIMEOUT(vertical->value() >= from + 30, 20000);
    const qint64 far = clock.elapsed();
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, start);
    // Both spans are taken on the same machine in one run, so the check compares speeds and needs
    // no fixed time. If the first took 300 ms, the thirty lines must take less than 900 ms.
    QVERIFY2(far < 3 * near,
             qPrintable(QStringLiteral("3 lines in %1 ms, 30 in %2 ms").arg(near).arg(far)));
}

// Text dragged near the view's edge and held there scrolls the view on, as
// in Qt's text boxes, and stops when the drag leaves.
void tst_LogPane::dragHeldAtTheEdgeScrolls()
{
    LogTextEdit pane;
    QVERIFY(showLines(pane, 200));
    QWidget *viewport = pane.viewport();
    QMimeData data;
    data.setText(QStringLiteral("note"));
    // Five pixels inside the view: unlike a selection, which scrolls once the mouse is outside, a
    // drag scrolls while still over the pane.
    const QPoint edge(50, viewport->height() - 5);
    QDragEnterEvent enter(edge, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    // One move only; the twenty lines have to come from the pane's own timing while the drag is
    // held still.
    QDragMoveEvent move(edge, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTRY_VERIFY_WITH_TIMEOUT(pane.verticalScrollBar()->value() >= 20, 10000);
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    const int scrolled = pane.verticalScrollBar()->value();
    // Gives a scroll step that was already due its chance to run before the position is compared.
    QApplication::processEvents();
    QCOMPARE(pane.verticalScrollBar()->value(), scrolled);
}

// On X11 whatever is selected, by keys or by the mouse, is offered as the
// primary selection, and a middle click pastes it.
void tst_LogPane::selectionsReachThePrimarySelection()
{
    QClipboard *clipboard = QApplication::clipboard();
    if (!clipboard->supportsSelection()) {
        QSKIP("no primary selection on this platform");
    }
    LogTextEdit pane;
    pane.setPlainText(QStringLiteral("R: 0x4F 0x4B\nS: 0x07"));
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setFocus();
    pane.setCursorPosition({0, 3});
    QTest::keyClick(&pane, Qt::Key_End, Qt::ShiftModifier);
    // Tried for a while, since the offer need not be made by the time the key click returns.
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("0x4F 0x4B"));

    // The caret's rectangle lies on the border between two characters; two pixels to the right is
    // surely within the one that follows, here the "S".
    QTest::mouseDClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier,
                       pane.cursorRect({1, 0}).center() + QPoint(2, 0));
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("S"));

    // Column 7 is the end of the second line, so the "S" offered by the double click is pasted
    // behind "0x07".
    QTest::mouseClick(pane.viewport(), Qt::MiddleButton, Qt::NoModifier,
                      pane.cursorRect({1, 7}).center() + QPoint(2, 0));
    QCOMPARE(pane.toPlainText(), QStringLiteral("R: 0x4F 0x4B\nS: 0x07S"));

    // Typing over what was offered leaves the offer as it was.
    QTest::mouseDClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier,
                       pane.cursorRect({0, 4}).center() + QPoint(2, 0));
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("0x4F"));
    QTest::keyClick(&pane, Qt::Key_X);
    QCOMPARE(pane.toPlainText(), QStringLiteral("R: x 0x4B\nS: 0x07S"));
    QCOMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("0x4F"));
}

void tst_LogPane::offeredTextNeverChanges_data()
{
    QTest::addColumn<DocumentEdit>("edit");
    // Captures by value, because the row's function is called long after this one has returned.
    const auto edit = [](LogPosition from, LogPosition to, const QString &text) {
        return DocumentEdit([=](LogDocument &document) { document.replace(from, to, text); });
    };
    QTest::newRow("typed over") << edit({1, 4}, {1, 7}, QStringLiteral("X"));
    QTest::newRow("typed before") << edit({1, 0}, {1, 0}, QStringLiteral("X"));
    QTest::newRow("lines added below") << edit({2, 1}, {2, 1}, QStringLiteral("\n\n"));
    // Column 13 is the end of "one two three", so the offered line itself grows by what is left of
    // the next one, "st".
    QTest::newRow("lines joined below") << edit({1, 13}, {2, 2}, QString());
    QTest::newRow("lines added above") << edit({0, 1}, {0, 1}, QStringLiteral("\n\n"));
    QTest::newRow("logged above") << DocumentEdit(
        [](LogDocument &document) { document.prependLine(QStringLiteral("R")); });
    QTest::newRow("all new") << DocumentEdit(
        [](LogDocument &document) { document.setPlainText(QStringLiteral("other")); });
    QTest::newRow("undone") << DocumentEdit([](LogDocument &document) { document.undo(); });
}

// What the pane offered to other programs, as the primary selection or a
// drag, stays the text that was selected, whatever happens in the pane after.
void tst_LogPane::offeredTextNeverChanges()
{
    QFETCH(DocumentEdit, edit);
    LogDocument document;
    document.setPlainText(QStringLiteral("top\none two three\nlast"));
    // An edit made before the offer, so that the row "undone" has a step to take back.
    document.replace({2, 4}, {2, 4}, QStringLiteral("\nline"));
    // Given the document and two positions rather than a text, so it must hold on to the words
    // itself when the document changes. Declared after the document, it is destroyed before it.
    const LogSelectionMimeData offered(&document, {1, 4}, {1, 7});
    QCOMPARE(offered.text(), QStringLiteral("two"));
    edit(document);
    QCOMPARE(offered.text(), QStringLiteral("two"));
}

// Text dragged in from another program lands where it is dropped.
void tst_LogPane::textDroppedIn()
{
    LogTextEdit pane;
    pane.setPlainText(QStringLiteral("R: V1\nS: 0x01"));
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QMimeData data;
    data.setText(QStringLiteral("note "));
    // One pixel right of the border before "0x01", so that the nearest caret place is column 3.
    const QPointF at = pane.cursorRect({1, 3}).center() + QPoint(1, 0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.viewport(), &enter);
    // Qt goes on to offer a drop only to a widget that accepted the drag when it entered.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(pane.toPlainText(), QStringLiteral("R: V1\nS: note 0x01"));
    QVERIFY(!pane.hasSelection());
    // The caret goes behind the five characters dropped at column 3, which makes column 8.
    QCOMPARE(pane.cursorPosition(), (LogPosition {1, 8}));
}

// A word dragged into a text box of another program arrives there whole and
// leaves the pane, however late that program fetches it: under X11 the drag
// ends before the text is asked for. The mouse is X's own, moved by xdotool,
// each step once the one before has shown.
void tst_LogPane::textDraggedOutToAnotherProgram()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("drags between programs are tried under X11 (scripts/test-x11.sh)");
    }
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    QVERIFY2(!xdotool.isEmpty(), "xdotool is missing");
    QProcess target;
    QStringList said;
    connect(&target, &QProcess::readyReadStandardOutput, &target, [&] {
        // One signal may bring several lines or only a part of one, so whole lines are taken while
        // there are some; the rest waits for the next signal.
        while (target.canReadLine()) {
            said << QString::fromUtf8(target.readLine()).trimmed();
        }
    });
    target.start(QCoreApplication::applicationDirPath() + QStringLiteral("/drop_target"));
    QVERIFY(target.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 10000);
    const QStringList at = said.first().split(QLatin1Char(' '));
    QCOMPARE(at.value(0), QStringLiteral("at"));
    const QPoint drop(at.value(1).toInt(), at.value(2).toInt());

    LogTextEdit pane;
    pane.setPlainText(QStringLiteral("alpha beta gamma"));
    // Ends at x 350, clear of the other window, which asks for x 600, so that neither covers the
    // other.
    pane.setGeometry(50, 100, 300, 100);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.activateWindow();
    QTRY_VERIFY(pane.isActiveWindow());
    pane.setSelection({0, 6}, {0, 10});
    // Column 8 is the middle of the selected "beta": pressing inside a selection begins a drag of
    // it, where pressing elsewhere would begin a new selection.
    const QPoint beta = pane.viewport()->mapToGlobal(pane.cursorRect({0, 8}).center());
    const auto mouse = [&](const QStringList &arguments) {
        QCOMPARE(QProcess::execute(xdotool, arguments), 0);
    };
    const auto to = [](QPoint point) {
        return QStringList {QStringLiteral("mousemove"), QString::number(point.x()),
                            QString::number(point.y())};
    };

    // Within the drag the pane runs a loop of its own: the steps after the
    // press run from a timer.
    int step = 0;
    int wiggle = 0;
    QTimer steps;
    connect(&steps, &QTimer::timeout, &pane, [&] {
        switch (step) {
        case 0:
            // Waits until the press has reached this program; only then does a move of 30 pixels,
            // well over Qt's usual drag distance, count as dragging.
            if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
                mouse(to(beta + QPoint(30, 0)));
                ++step;
            }
            break;
        case 1:
            // A QDrag is a child of its source, so finding one in the pane shows that the drag has
            // begun.
            if (pane.findChild<QDrag *>()) {
                mouse(to(drop));
                ++step;
            }
            break;
        case 2:
            // The other program says this only when it would take the drop, so the button isn't
            // let go too early.
            if (said.contains(QStringLiteral("over"))) {
                mouse({QStringLiteral("mouseup"), QStringLiteral("1")});
                ++step;
            } else {
                // A resting mouse sends no moves, so it is shifted by one pixel to and fro until
                // the other program has answered.
                mouse(to(drop + QPoint(++wiggle % 2, 0)));
            }
            break;
        default:
            steps.stop();
        }
    });
    steps.start(50);
    // A failed run must not leave the button held for the tests after it.
    const auto release = qScopeGuard([&] {
        QProcess::execute(xdotool, {QStringLiteral("mouseup"), QStringLiteral("1")});
    });
    // xdotool takes both commands in one run: first move to the word, then press and hold the
    // button.
    mouse(to(beta) << QStringLiteral("mousedown") << QStringLiteral("1"));

    const auto dropped = [&said] {
        // The box was empty, so the first text it reports is the one dropped; value(0) is an empty
        // string while there is none.
        return said.filter(QRegularExpression(QStringLiteral("^text "))).value(0);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!dropped().isEmpty(), 20000);
    QCOMPARE(dropped(), QStringLiteral("text beta"));
    // Only the word leaves; the spaces on both sides of it stay, hence two in a row.
    QCOMPARE(pane.toPlainText(), QStringLiteral("alpha  gamma"));
    // The other program quits at the end of its input; without this, waiting for it to finish
    // would run into the time limit.
    target.closeWriteChannel();
    QVERIFY(target.waitForFinished());
}

// Supplies main() with a QApplication, which widgets need. The moc file has to be included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_LogPane)
#include "tst_logpane.moc"
