// The log pane in the program's window: its memory with the window's font,
// and the window's shortcuts and commands typed from the pane.

#include "log_memory.h"
#include "log_text_edit.h"
#include "main_window.h"
#include "program_paths.h"
#include "pty_pair.h"
#include "wait_bounds.h"

#include <QAbstractScrollArea>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The i-th line made from a pattern: each '#' becomes a hex digit of i, so
// that no two lines share their text.
QString numbered(const QString &pattern, int i)
{
    const QString digits = QStringLiteral("%1").arg(i & 0xFFFF, 4, 16, QLatin1Char('0'));
    QString text = pattern;
    int next = 0;
    for (QChar &c : text) {
        if (c == QLatin1Char('#')) {
            c = digits[next++ % 4];
        }
    }
    return text;
}

// The main window against a terminal that stays silent, with the log pane shown.
struct ShownForm
{
    QTemporaryDir folder;
    PtyPair pty;
    std::unique_ptr<MainWindow> form;

    bool start(QString *error)
    {
        if (!openRawPty(&pty, error)) {
            return false;
        }
        QFile settings(folder.filePath(QStringLiteral("korvane.ini")));
        if (!settings.open(QIODevice::WriteOnly)) {
            *error = settings.errorString();
            return false;
        }
        settings.write("[init]\nport=" + QFile::encodeName(pty.slavePath) + "\n");
        settings.close();
        form = std::make_unique<MainWindow>(
            ProgramPaths {QFile::encodeName(folder.path()).toStdString() + "/", "korvane"});
        form->show();
        return QTest::qWaitForWindowExposed(form.get());
    }

    // Waits until the first showing's open is over, "Port opened" logged.
    // Generous: a loaded machine may take long to open the port.
    bool waitForPortOpened()
    {
        return QTest::qWaitFor(
            [this] { return form->Link().PortOpen() && !form->Link().Commands().Running(); },
            StartTimeoutMs);
    }

    // The pane, once the window is active and its first open over: the
    // start of the tests that type into the pane.
    LogTextEdit *activePaneAfterOpen()
    {
        auto *pane = form->findChild<LogTextEdit *>(QStringLiteral("m"));
        form->activateWindow();
        const bool ready = pane && QTest::qWaitForWindowActive(form.get()) && waitForPortOpened();
        return ready ? pane : nullptr;
    }

    ~ShownForm()
    {
        form.reset();
        closePty(&pty);
    }
};

} // namespace

class tst_AppLog : public QObject
{
    Q_OBJECT
private slots:
    void memoryPerLine_data();
    void memoryPerLine();
    void echoShortcutFromThePane();
    void undoAfterEmptyingTheWindowsLog();
};

void tst_AppLog::memoryPerLine_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("frame lines") << QStringLiteral("S: 0x## 0x## 0x00 ");
    QTest::newRow("replies in hex") << hexReply();
    QTest::newRow("typed text beyond Latin-1") << QString::fromUtf8("Проверка #### — ✓ ναι");
}

// Measured once the lines are logged, and again once every line has been on
// screen: a pane may keep what it shaped for a line it inserted, showed or
// put the caret on.
void tst_AppLog::memoryPerLine()
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    QSKIP("the heap is measured through glibc's own allocator");
#endif
    QFETCH(QString, pattern);
    ShownForm shown;
    QString error;
    QVERIFY2(shown.start(&error), qPrintable(error));
    auto *pane = shown.form->findChild<QAbstractScrollArea *>(QStringLiteral("m"));
    QVERIFY(pane);
    // The port opened and the window painted once with its line, so that
    // what the first paint keeps is not counted.
    QVERIFY(shown.waitForPortOpened());
    shown.form->repaint();

    // Twice the text as UTF-16, and 100 bytes.
    const qsizetype bound = 2 * 2 * pattern.size() + 100;
    const int lines = 20000;
    const qint64 before = heapInUse();
    const auto excess = [&](const char *when) {
        const double perLine = double(heapInUse() - before) / lines;
        return perLine <= bound ? QString()
                                : QStringLiteral("%1: %2 bytes a line of %3 characters; at most %4")
                                      .arg(QLatin1String(when))
                                      .arg(perLine, 0, 'f', 0)
                                      .arg(pattern.size())
                                      .arg(bound);
    };

    for (int i = 0; i < lines; ++i) {
        shown.form->LogLine(numbered(pattern, i));
        if (i % 50 == 0) {
            QCoreApplication::processEvents();
        }
    }
    QCoreApplication::processEvents();
    QString failure = excess("logged");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    QScrollBar *bar = pane->verticalScrollBar();
    for (int top = 0; top <= bar->maximum(); top += bar->pageStep()) {
        bar->setValue(top);
        pane->viewport()->repaint();
    }
    failure = excess("every line shown");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// In the program's own window, Ctrl+E with the pane focused sends the Echo
// frame; X11 binds Ctrl+E to "end of line" in text boxes.
void tst_AppLog::echoShortcutFromThePane()
{
    ShownForm shown;
    QString error;
    QVERIFY2(shown.start(&error), qPrintable(error));
    LogTextEdit *pane = shown.activePaneAfterOpen();
    QVERIFY(pane);
    QCOMPARE(pane->toPlainText(), QStringLiteral("Port opened"));
    pane->setFocus();
    pane->setCursorPosition({0, 0});

    // The transaction runs within the key press, its reply wait running out
    // on the silent terminal.
    QTest::keyClick(pane, Qt::Key_E, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(pane->document().lineText(0), QStringLiteral("Receive error!"), 5000);
    QVERIFY(pane->toPlainText().endsWith(QStringLiteral("S: 0x00 0x01 0x02 \nPort opened")));
}

// The steps that once glued restored text to a logged line: the log emptied, a command's lines
// logged, undo.
void tst_AppLog::undoAfterEmptyingTheWindowsLog()
{
    ShownForm shown;
    QString error;
    QVERIFY2(shown.start(&error), qPrintable(error));
    LogTextEdit *pane = shown.activePaneAfterOpen();
    QVERIFY(pane);
    QCOMPARE(pane->toPlainText(), QStringLiteral("Port opened"));
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(pane, Qt::Key_Delete);
    QTest::keyClick(pane, Qt::Key_I, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(pane->document().lineText(0), QStringLiteral("Receive error!"), 5000);
    QTest::keyClick(pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane->toPlainText(),
             QStringLiteral("Receive error!\nS: 0x01 0x00 0x00 \nPort opened"));
}

QTEST_MAIN(tst_AppLog)
#include "tst_app_log.moc"
