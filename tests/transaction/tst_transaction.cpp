// The command transaction against the device model on a pty: the frame on
// the line, the reply lines, the time-out, the automatic open, commands
// chosen during a wait and a port that vanishes.

#include "form_parts.h"
#include "link_fixture.h"
#include "main_window.h"
#include "modal_watcher.h"
#include "pty_switch.h"
#include "render.h"
#include "system_error_text.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <memory>

// The tests send commands through Transact() or the main window and compare the bytes the device
// model received, the log lines and the state left behind. The log has the newest line first, so a
// plain exchange reads "R: " and then "S: ", with "Port opened" after them. Waiting for a reply
// serves events, which lets single-shot timers act in the middle of a command.
class tst_Transaction : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void framesArePaddedToThreeBytes_data();
    void framesArePaddedToThreeBytes();
    void replies_data();
    void replies();
    void noReplyTimesOutAfterTwoSeconds();
    void bytesSentJustBeforeCountTowardsReply();
    void closedPortIsOpenedFirst();
    void unopenablePortReportsOpenAndWrite();
    void statusTextOnlyDuringWait();
    void commandDuringWaitRunsAfterIt();
    void exitDuringWaitRunsWhatNeedsNoAnswer();
    void vanishedPortIsOpenedAgainByNextCommand();

private:
    LinkSession &link() { return fixture->link; }
    ConsoleLog &console() { return fixture->console; }
    void connect(PtySwitch &pty);

    QTemporaryDir dir;
    // Made anew for each test row, so no log line or link state carries over.
    std::unique_ptr<LinkFixture> fixture;
};

void tst_Transaction::init()
{
    fixture = std::make_unique<LinkFixture>();
}

// The link is asked before the fixture goes, as link() reads through it. Transact() switches
// polling off while it waits, and it must be on again however the test's commands ended.
void tst_Transaction::cleanup()
{
    QVERIFY(link().PollEnabled());
    fixture.reset();
    QVERIFY(!QApplication::activeModalWidget());
}

// Opens the port ahead of the command and drops the lines this logged, so that a test sees only
// those of its own command; beeps, errors and the status history are not cleared. A failed check
// returns from this helper, not from the test.
void tst_Transaction::connect(PtySwitch &pty)
{
    VERIFY_PTY(pty);
    fixture->usePort(pty.path());
    link().OpenPort();
    QVERIFY(link().PortOpen());
    console().lines.clear();
}

// The rows stand on both sides of the limit: shorter frames get zero bytes at the end, 3 bytes go
// out as they are, and 4 are neither cut nor filled up to a multiple of 3.
void tst_Transaction::framesArePaddedToThreeBytes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("onLine");
    QTest::addColumn<QString>("logged");
    QTest::newRow("0 bytes") << QByteArray() << QByteArray::fromHex("000000")
                             << "S: 0x00 0x00 0x00 ";
    QTest::newRow("1 byte") << QByteArray::fromHex("01") << QByteArray::fromHex("010000")
                            << "S: 0x01 0x00 0x00 ";
    QTest::newRow("2 bytes") << QByteArray::fromHex("0307") << QByteArray::fromHex("030700")
                             << "S: 0x03 0x07 0x00 ";
    QTest::newRow("3 bytes") << QByteArray::fromHex("000102") << QByteArray::fromHex("000102")
                             << "S: 0x00 0x01 0x02 ";
    QTest::newRow("4 bytes") << QByteArray::fromHex("09ab1fff") << QByteArray::fromHex("09ab1fff")
                             << "S: 0x09 0xAB 0x1F 0xFF ";
}

void tst_Transaction::framesArePaddedToThreeBytes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, onLine);
    PtySwitch pty;
    connect(pty);
    SwitchBehaviour behaviour;
    behaviour.extraBytes = QByteArray(5, 'x'); // every reply long enough for any wait
    pty.endpoint().setBehaviour(behaviour);

    link().Transact(ToFrame(frame), 2);

    QCOMPARE(pty.endpoint().received(), onLine);
    QTEST(console().lines.last(), "logged");
    QVERIFY(console().lines.first().startsWith(QLatin1String("R: ")));
}

// A reply is complete when at least the expected number of bytes came. In the partial row five
// bytes less two dropped leave 3 of 5, an error; in the longer row two and three extra make 5
// where 2 were expected, no error.
void tst_Transaction::replies_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("dropBytes");
    QTest::addColumn<QByteArray>("extraBytes");
    QTest::addColumn<int>("byteGapMs");
    QTest::addColumn<bool>("complete");
    // The model answers 01 with two bytes and 00 01 02 with five.
    QTest::newRow("complete") << QByteArray::fromHex("01") << 2 << 0 << QByteArray() << 0 << true;
    QTest::newRow("partial") << QByteArray::fromHex("000102") << 5 << 2 << QByteArray() << 0
                             << false;
    QTest::newRow("longer than expected")
        << QByteArray::fromHex("01") << 2 << 0 << QByteArray("\x01\r\n", 3) << 0 << true;
    // The gap is shorter than the two seconds after which silence ends a wait, so the second byte
    // must still be taken.
    QTest::newRow("bytes 1.5 s apart")
        << QByteArray::fromHex("01") << 2 << 0 << QByteArray() << 1500 << true;
}

void tst_Transaction::replies()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, expected);
    QFETCH(bool, complete);
    PtySwitch pty;
    connect(pty);
    SwitchBehaviour behaviour;
    QFETCH(int, dropBytes);
    QFETCH(QByteArray, extraBytes);
    QFETCH(int, byteGapMs);
    behaviour.dropBytes = dropBytes;
    behaviour.extraBytes = extraBytes;
    behaviour.byteGapMs = byteGapMs;
    pty.endpoint().setBehaviour(behaviour);

    link().Transact(ToFrame(frame), std::uint8_t(expected));

    const QByteArray reply = pty.endpoint().sent();
    // Everything that arrived is kept, also beyond the expected count: 5 bytes in the row with
    // three extra.
    QCOMPARE(link().RxCount(), std::uint32_t(reply.size()));
    QCOMPARE(BytesOf(link().RxBuffer(), link().RxCount()), reply);
    QStringList lines {QStringLiteral("R: ") + RenderedReply(reply),
                       QStringLiteral("S: ") + HexListOf(pty.endpoint().received())};
    // A short reply is still shown; the error is logged after it and so stands first.
    if (!complete) {
        lines.prepend(QStringLiteral("Receive error!"));
    }
    QCOMPARE(console().lines, lines);
    QCOMPARE(console().beeps, complete ? 0 : 1);
    QCOMPARE(console().status, QString());
}

// Without a single byte there is no "R: " line, only the error. The lower limit proves the full
// wait of two seconds; the upper one leaves two more for a slow machine.
void tst_Transaction::noReplyTimesOutAfterTwoSeconds()
{
    PtySwitch pty;
    connect(pty);
    SwitchBehaviour behaviour;
    behaviour.silent = true;
    pty.endpoint().setBehaviour(behaviour);

    QElapsedTimer clock;
    clock.start();
    link().Transact(ToFrame(QByteArray::fromHex("02")), 2);
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(console().lines, (QStringList {"Receive error!", "S: 0x02 0x00 0x00 "}));
    QCOMPARE(console().beeps, 1);
    QCOMPARE(link().RxCount(), 0u);
    QVERIFY2(elapsed >= 2000 && elapsed < 4000, QByteArray::number(elapsed));
}

// Input already waiting must not be thrown away when a command is sent: the switch is silent, so
// only the two bytes "OK" can make up the expected count of 2.
void tst_Transaction::bytesSentJustBeforeCountTowardsReply()
{
    PtySwitch pty;
    connect(pty);
    SwitchBehaviour behaviour;
    behaviour.silent = true;
    pty.endpoint().setBehaviour(behaviour);
    pty.endpoint().sendUnsolicited("OK");
    std::uint32_t waiting = 0;
    // Both bytes have to be in the port's queue before the command; otherwise they might arrive
    // during the wait, which is another case.
    QTRY_VERIFY(serial::nativeBackend().ClearCommError(link().ComHandle(), &waiting)
                && waiting == 2);

    link().Transact(ToFrame(QByteArray::fromHex("01")), 2);

    QCOMPARE(console().lines, (QStringList {"R: OK", "S: 0x01 0x00 0x00 "}));
}

void tst_Transaction::closedPortIsOpenedFirst()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    fixture->usePort(pty.path());

    link().Transact(ToFrame(QByteArray::fromHex("01")), 2);

    // "Port opened" as the oldest of the three lines shows that the open came before the write.
    QCOMPARE(console().lines.size(), 3);
    QVERIFY(console().lines[0].startsWith(QLatin1String("R: ")));
    QCOMPARE(console().lines[1], QStringLiteral("S: 0x01 0x00 0x00 "));
    QCOMPARE(console().lines[2], QStringLiteral("Port opened"));
    QVERIFY(console().errors.isEmpty());
}

// The command goes on after the failed open: it logs its frame and tries to write, which gives the
// second error, the text for EBADF. That ends it without a beep or a receive error. The second
// round shows that the next command behaves the same.
void tst_Transaction::unopenablePortReportsOpenAndWrite()
{
    fixture->usePort(dir.path() + QStringLiteral("/no-such-port"));

    for (int attempt = 0; attempt < 2; ++attempt) {
        console() = ConsoleLog();
        link().Transact(ToFrame(QByteArray::fromHex("01")), 2);

        QCOMPARE(console().lines, QStringList {"S: 0x01 0x00 0x00 "});
        QCOMPARE(console().errors.size(), 2);
        QVERIFY(console().errors[0].startsWith(QLatin1String("CreateFile INVALID_HANDLE_VALUE\r")));
        // Two empty texts would pass the comparison below.
        QVERIFY(!console().errors[1].isEmpty());
        QCOMPARE(console().errors[1], QString::fromLocal8Bit(serial::SystemErrorText(EBADF)));
        QCOMPARE(console().beeps, 0);
        QCOMPARE(link().RxCount(), 0u);
        QVERIFY(link().PollEnabled());
        QCOMPARE(console().status, QString());
        QVERIFY(!link().PortOpen());
    }
}

// The timer fires at 300 ms, halfway to the reply at 600 ms. It only takes notes, as a failed
// check inside the lambda would not end the test. pollingDuringWait starts as true, so a timer
// that never fired fails the test.
void tst_Transaction::statusTextOnlyDuringWait()
{
    PtySwitch pty;
    connect(pty);
    SwitchBehaviour behaviour;
    behaviour.replyDelayMs = 600;
    pty.endpoint().setBehaviour(behaviour);
    QString duringWait;
    bool pollingDuringWait = true;
    QTimer::singleShot(300, this, [&] {
        duringWait = console().status;
        pollingDuringWait = link().PollEnabled();
    });

    link().Transact(ToFrame(QByteArray::fromHex("01")), 2);

    QCOMPARE(duringWait, QStringLiteral("Sending data..."));
    QVERIFY(!pollingDuringWait);
    QCOMPARE(console().statusHistory, (QStringList {"", "Sending data...", ""}));
}

// Two commands chosen at 300 ms, while the first still waits for its reply at 700 ms, must be held
// back and not sent in between. The checks follow at once, so both must have run when the outer
// Choose() returns.
void tst_Transaction::commandDuringWaitRunsAfterIt()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    MainWindow form(WriteSettingsForPort(dir.path(), pty.path()));
    Choose(form, "Open1");
    SwitchBehaviour behaviour;
    behaviour.replyDelayMs = 700;
    pty.endpoint().setBehaviour(behaviour);
    QTimer::singleShot(300, &form, [&form] {
        Choose(form, "Info1");
        Choose(form, "GetStatus1");
    });

    Choose(form, "posli1");

    QCOMPARE(pty.endpoint().frames(),
             (QList<QByteArray> {QByteArray::fromHex("000102"), QByteArray::fromHex("010000"),
                                 QByteArray::fromHex("020000")}));
    const QStringList lines = LogLines(form);
    // Three exchanges of two lines and the opening make 7; with the newest first, the sent frames
    // stand at 1, 3 and 5 in reverse order.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[1], QStringLiteral("S: 0x02 0x00 0x00 "));
    QCOMPARE(lines[3], QStringLiteral("S: 0x01 0x00 0x00 "));
    QCOMPARE(lines[5], QStringLiteral("S: 0x00 0x01 0x02 "));
    for (int i : {0, 2, 4}) {
        QVERIFY2(lines[i].startsWith(QLatin1String("R: ")), qPrintable(lines[i]));
    }
    QCOMPARE(lines[6], QStringLiteral("Port opened"));
}

// "Exit" during a wait ends the program once the commands already chosen
// that need nothing more from the user have run; those that would ask (a
// prompt, the dialog) are dropped, also when chosen after "Exit".
void tst_Transaction::exitDuringWaitRunsWhatNeedsNoAnswer()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    MainWindow form(WriteSettingsForPort(dir.path(), pty.path()));
    form.show();
    // No Open1 is chosen here: showing the window has to open the port.
    QTRY_VERIFY(form.Link().PortOpen());
    SwitchBehaviour behaviour;
    behaviour.replyDelayMs = 700;
    pty.endpoint().setBehaviour(behaviour);
    bool visibleAfterExit = false;
    ModalWatcher boxes;
    // Of these choices only Input31 may still send: 03 03, filled up to 03 03 00. The window must
    // still be visible right after Exit1, because the first command is waiting for its reply.
    QTimer::singleShot(300, &form, [&form, &visibleAfterExit] {
        Choose(form, "IRValueSet1");
        Choose(form, "Input31");
        Choose(form, "Setting1");
        Choose(form, "Exit1");
        visibleAfterExit = form.isVisible();
        Choose(form, "IRValueSet1");
    });

    Choose(form, "posli1");

    QVERIFY(visibleAfterExit);
    QVERIFY(!form.isVisible());
    QCOMPARE(pty.endpoint().frames(),
             (QList<QByteArray> {QByteArray::fromHex("000102"), QByteArray::fromHex("030300")}));
    QCOMPARE(pty.endpoint().input(), 3);
    QVERIFY(boxes.seen().isEmpty());
    QCOMPARE(LogLines(form)[1], QStringLiteral("S: 0x03 0x03 0x00 "));
    QVERIFY(LogLines(form)[0].startsWith(QLatin1String("R: ")));
}

// The silent switch goes away at 300 ms, in the middle of the wait. The command must end with a
// receive error and leave the port closed, since that is what makes the next command open it
// again.
void tst_Transaction::vanishedPortIsOpenedAgainByNextCommand()
{
    auto pty = std::make_unique<PtySwitch>();
    connect(*pty);
    SwitchBehaviour behaviour;
    behaviour.silent = true;
    pty->endpoint().setBehaviour(behaviour);
    QTimer::singleShot(300, this, [&pty] { pty->vanish(); });

    QElapsedTimer clock;
    clock.start();
    link().Transact(ToFrame(QByteArray::fromHex("01")), 2);
    QVERIFY(clock.elapsed() < 4000);
    QCOMPARE(console().lines.first(), QStringLiteral("Receive error!"));
    QVERIFY(!link().PortOpen());

    // The adapter comes back (here: at a new path) and the next command just works.
    PtySwitch replugged;
    VERIFY_PTY(replugged);
    fixture->usePort(replugged.path());
    // Clears the errors of the lost port too, so the check below covers the new command alone.
    console() = ConsoleLog();
    link().Transact(ToFrame(QByteArray::fromHex("01")), 2);
    QVERIFY(console().errors.isEmpty());
    QCOMPARE(console().lines.size(), 3);
    QVERIFY(console().lines[0].startsWith(QLatin1String("R: ")));
    QCOMPARE(console().lines[2], QStringLiteral("Port opened"));
}

QTEST_MAIN(tst_Transaction)
#include "tst_transaction.moc"
