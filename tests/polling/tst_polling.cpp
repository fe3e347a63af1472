// Receiving outside and inside transactions: the two renderings, the
// overflow rule of the receive buffer and the timer's "R: " lines.

#include "form_parts.h"
#include "link_fixture.h"
#include "main_window.h"
#include "pty_switch.h"
#include "render.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

// Each test gets a new LinkFixture from init(), so receive counts and handles do not carry over.
// The directory is shared by all of them.
class tst_Polling : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rendering_data();
    void rendering();
    void pollRendersInBothModes();
    void overflow_data();
    void overflow();
    void noPortPollsNothing();
    void timerLogsWhatEachTickFound();

private:
    // Valid only between init() and cleanup(), while the fixture exists.
    LinkSession &link() { return fixture->link; }
    // Opens the pty's port; then queue() waits until the switch's bytes are there.
    void open(PtySwitch &pty);
    void queue(PtySwitch &pty, const QByteArray &bytes);

    QTemporaryDir dir;
    std::unique_ptr<LinkFixture> fixture;
};

void tst_Polling::init()
{
    fixture = std::make_unique<LinkFixture>();
}

void tst_Polling::cleanup()
{
    // The session goes first, so the check after it also catches a dialog that outlived its
    // session.
    fixture.reset();
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Polling::open(PtySwitch &pty)
{
    VERIFY_PTY(pty);
    fixture->usePort(pty.path());
    link().OpenPort();
    QVERIFY(link().PortOpen());
}

void tst_Polling::queue(PtySwitch &pty, const QByteArray &bytes)
{
    pty.endpoint().sendUnsolicited(bytes);
    std::uint32_t waiting = 0;
    // Asks the native backend directly, which counts the waiting bytes without taking them. The
    // count must match exactly, so the input has to be empty when queue() is called: earlier bytes
    // must have been polled first.
    QTRY_VERIFY(serial::nativeBackend().ClearCommError(link().ComHandle(), &waiting)
                && waiting == std::uint32_t(bytes.size()));
}

void tst_Polling::rendering_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hex");
    QTest::newRow("CR") << 0x0D << "<CR>"
                        << "<CR>";
    QTest::newRow("LF") << 0x0A << "<LF>"
                        << "<LF>";
    // The lowest character shown as itself in text mode. In hex mode each code ends in a blank,
    // which separates it from the next.
    QTest::newRow("blank") << 0x20 << " "
                           << "0x20 ";
    QTest::newRow("tilde") << 0x7E << "~"
                           << "0x7E ";
    QTest::newRow("letter") << 0x4F << "O"
                            << "0x4F ";
    // One above the tilde and no longer printable, so text mode falls back to the hex form. The
    // row for 0x1F does the same at the lower end.
    QTest::newRow("DEL") << 0x7F << "0x7F "
                         << "0x7F ";
    QTest::newRow("unit separator") << 0x1F << "0x1F "
                                    << "0x1F ";
    QTest::newRow("zero") << 0x00 << "0x00 "
                          << "0x00 ";
    QTest::newRow("high") << 0xAB << "0xAB "
                          << "0xAB ";
}

void tst_Polling::rendering()
{
    QFETCH(int, byte);
    // RenderByte appends to what is there. The five characters of the prefix are cut off again by
    // substr(5) before the comparison.
    std::string textMode = "kept|";
    std::string hexMode = "kept|";
    RenderByte(textMode, std::uint8_t(byte), false);
    RenderByte(hexMode, std::uint8_t(byte), true);
    QTEST(QString::fromStdString(textMode.substr(5)), "text");
    QTEST(QString::fromStdString(hexMode.substr(5)), "hex");
}

void tst_Polling::pollRendersInBothModes()
{
    PtySwitch pty;
    open(pty);
    queue(pty, "OK\r\n");
    std::string text = "before ";
    // The text is appended to, not replaced, so what the caller had in it stays in front.
    link().PollPort(text, false);
    QCOMPARE(QString::fromStdString(text), QStringLiteral("before OK<CR><LF>"));
    QCOMPARE(link().RxCount(), 4u);

    queue(pty, "OK\r\n");
    std::string hex;
    link().PollPort(hex, true);
    QCOMPARE(QString::fromStdString(hex), QStringLiteral("0x4F 0x4B <CR><LF>"));
    // The count goes on from one poll to the next, 4 + 4 = 8, and the buffer keeps the raw bytes
    // of both polls whatever the rendering was.
    QCOMPARE(link().RxCount(), 8u);
    QCOMPARE(BytesOf(link().RxBuffer(), 8), QByteArray("OK\r\nOK\r\n"));
}

void tst_Polling::overflow_data()
{
    QTest::addColumn<int>("incoming");
    QTest::addColumn<int>("countAfter");
    QTest::addColumn<int>("storedAt");
    // 990 + 10 = 1000 still fits, so the new bytes go behind the old ones, at 990 to 999.
    QTest::newRow("990 + 10 fills the buffer") << 10 << 1000 << 990;
    // 990 + 11 = 1001 is one too many. The new bytes are not split: all 11 go to the start and the
    // count becomes 11.
    QTest::newRow("990 + 11 starts again") << 11 << 11 << 0;
}

void tst_Polling::overflow()
{
    QFETCH(int, incoming);
    QFETCH(int, countAfter);
    QFETCH(int, storedAt);
    PtySwitch pty;
    open(pty);
    // A fill value different from the later 'n', so that old and new bytes can be told apart in
    // the buffer.
    queue(pty, QByteArray(990, char(0xEE)));
    std::string text;
    link().PollPort(text, false);
    QCOMPARE(link().RxCount(), 990u);
    const QByteArray bytes(incoming, 'n');
    queue(pty, bytes);

    link().PollPort(text, false);

    QCOMPARE(link().RxCount(), std::uint32_t(countAfter));
    QCOMPARE(BytesOf(link().RxBuffer() + storedAt, std::uint32_t(incoming)), bytes);
    // What lay beyond the new bytes stays, uncounted.
    if (storedAt == 0) {
        QCOMPARE(link().RxBuffer()[incoming], 0xEE);
    }
    // The last byte of the first fill. Neither row writes over it: one begins right behind it, the
    // other ends at index 10.
    QCOMPARE(link().RxBuffer()[989], 0xEE);
    // Just past the thousand bytes that count. It is still zero in both rows, so nothing was
    // written beyond them.
    QCOMPARE(link().RxBuffer()[1000], 0);
}

// Never opened (no handle), and after a failed open (the invalid handle).
void tst_Polling::noPortPollsNothing()
{
    for (const bool failedOpen : {false, true}) {
        // A session of its own for each case, since the first one needs a link on which no open
        // was ever tried.
        LinkFixture session;
        if (failedOpen) {
            session.usePort(dir.path() + QStringLiteral("/no-such-port"));
            session.link.OpenPort();
            QCOMPARE(session.link.ComHandle(), serial::InvalidHandle);
        }
        std::string text;
        session.link.PollPort(text, true);
        QVERIFY(text.empty());
        QCOMPARE(session.link.RxCount(), 0u);
    }
}

void tst_Polling::timerLogsWhatEachTickFound()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    MainWindow form(WriteSettingsForPort(dir.path(), pty.path()));
    Choose(form, "Open1");
    QVERIFY(form.Link().PortOpen());

    // A tick that finds no bytes adds no line, not even an empty "R: ".
    form.pollTimerTicked();
    QCOMPARE(LogText(form), QStringLiteral("Port opened"));

    pty.endpoint().sendUnsolicited("OK\r\n");
    // No tick is made by hand here: the macro runs the event loop until the window's own timer has
    // polled. The newest line stands first in the log.
    QTRY_COMPARE(LogLines(form).first(), QStringLiteral("R: 0x4F 0x4B <CR><LF>"));
    pty.endpoint().sendUnsolicited(QByteArray::fromHex("01ab"));
    QTRY_COMPARE(LogLines(form).first(), QStringLiteral("R: 0x01 0xAB "));

    // Outside a transaction only: a tick during a reply wait leaves the bytes
    // queued for the wait.
    SwitchBehaviour silent;
    // Without an answer the transaction stays in its reply wait until it gives up, which leaves
    // time for the tick below.
    silent.silent = true;
    pty.endpoint().setBehaviour(silent);
    // These start with values that fail the checks at the end, so the test cannot pass if the
    // timer's code did not run.
    bool pollingDuringWait = true;
    bool byteArrived = false;
    int linesAfterTick = -1;
    std::uint32_t waitingAfterTick = 0;
    // Has to fire inside the reply wait started by Choose() below, so that wait must run events
    // and last longer than 300 ms. The locals are captured by reference and are read once Choose()
    // has returned.
    QTimer::singleShot(300, &form, [&] {
        pollingDuringWait = form.Link().PollEnabled();
        pty.endpoint().sendUnsolicited("x");
        std::uint32_t waiting = 0;
        byteArrived = QTest::qWaitFor([&] {
            return serial::nativeBackend().ClearCommError(form.Link().ComHandle(), &waiting)
                && waiting == 1;
        });
        // With the byte known to be there, this tick must neither log nor take it: still four
        // lines, still one byte waiting.
        form.pollTimerTicked();
        linesAfterTick = LogLines(form).size();
        serial::nativeBackend().ClearCommError(form.Link().ComHandle(), &waitingAfterTick);
    });

    Choose(form, "Info1");

    QVERIFY(!pollingDuringWait);
    QVERIFY(byteArrived);
    QCOMPARE(linesAfterTick, 4); // the three above and the frame sent
    QCOMPARE(waitingAfterTick, 1u);
    // Newest first. The wait itself took the x and logged it as text, where the timer's lines use
    // hex, and then reported the failure.
    QCOMPARE(LogLines(form).mid(0, 2), (QStringList {"Receive error!", "R: x"}));
    // Polling must come back after a failed transaction as well, or later bytes would no longer be
    // logged.
    QVERIFY(form.Link().PollEnabled());
}

// The window needs a full GUI application.
QTEST_MAIN(tst_Polling)
#include "tst_polling.moc"
