// The command transaction against the device model on a pty: the frame on
// the line, the reply lines, the time-out, the automatic open, commands
// chosen during a wait and a port that vanishes.

#include "console_log.h"
#include "link_fixture.h"
#include "modal_watcher.h"
#include "polling.h"
#include "port_connection.h"
#include "pty_switch.h"
#include "shell.h"
#include "tform1.h"
#include "transaction.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>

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
    void exitDuringWaitEndsAfterTransaction();
    void vanishedPortIsOpenedAgainByNextCommand();

private:
    void connect(PtySwitch &pty);

    QTemporaryDir dir;
    ConsoleLog console;
};

void tst_Transaction::init()
{
    ComHandle = serial::NoHandle;
    PortOpen = false;
    PollEnabled = true;
    FirstActivation = false;
    console = ConsoleLog();
}

void tst_Transaction::cleanup()
{
    ClosePort(console);
    QVERIFY(PollEnabled);
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Transaction::connect(PtySwitch &pty)
{
    WriteSettingsForPort(dir.path(), pty.path());
    OpenPort(console);
    QVERIFY(PortOpen);
    console.lines.clear();
}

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

    Transact(console, frame, 2);

    QCOMPARE(pty.endpoint().received(), onLine);
    QTEST(console.lines.last(), "logged");
    QVERIFY(console.lines.first().startsWith(QLatin1String("R: ")));
}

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

    Transact(console, frame, std::uint8_t(expected));

    const QByteArray reply = pty.endpoint().sent();
    QCOMPARE(RxCount, std::uint32_t(reply.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(RxBuffer), reply.size()), reply);
    QStringList lines {QStringLiteral("R: ") + RenderedReply(reply),
                       QStringLiteral("S: ") + HexList(pty.endpoint().received())};
    if (!complete) {
        lines.prepend(QStringLiteral("Receive error!"));
    }
    QCOMPARE(console.lines, lines);
    QCOMPARE(console.beeps, complete ? 0 : 1);
    QCOMPARE(console.status, QString());
}

void tst_Transaction::noReplyTimesOutAfterTwoSeconds()
{
    PtySwitch pty;
    connect(pty);
    SwitchBehaviour behaviour;
    behaviour.silent = true;
    pty.endpoint().setBehaviour(behaviour);

    QElapsedTimer clock;
    clock.start();
    Transact(console, QByteArray::fromHex("02"), 2);
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(console.lines, (QStringList {"Receive error!", "S: 0x02 0x00 0x00 "}));
    QCOMPARE(console.beeps, 1);
    QCOMPARE(RxCount, 0u);
    QVERIFY2(elapsed >= 2000 && elapsed < 4000, QByteArray::number(elapsed));
}

void tst_Transaction::bytesSentJustBeforeCountTowardsReply()
{
    PtySwitch pty;
    connect(pty);
    SwitchBehaviour behaviour;
    behaviour.silent = true;
    pty.endpoint().setBehaviour(behaviour);
    pty.endpoint().sendUnsolicited("OK");
    std::uint32_t waiting = 0;
    QTRY_VERIFY(serial::ClearCommError(ComHandle, &waiting) && waiting == 2);

    Transact(console, QByteArray::fromHex("01"), 2);

    QCOMPARE(console.lines, (QStringList {"R: OK", "S: 0x01 0x00 0x00 "}));
}

void tst_Transaction::closedPortIsOpenedFirst()
{
    PtySwitch pty;
    WriteSettingsForPort(dir.path(), pty.path());
    ModalWatcher boxes;

    Transact(console, QByteArray::fromHex("01"), 2);

    QCOMPARE(console.lines.size(), 3);
    QVERIFY(console.lines[0].startsWith(QLatin1String("R: ")));
    QCOMPARE(console.lines[1], QStringLiteral("S: 0x01 0x00 0x00 "));
    QCOMPARE(console.lines[2], QStringLiteral("Port opened"));
    QVERIFY(boxes.seen().isEmpty());
}

void tst_Transaction::unopenablePortReportsOpenAndWrite()
{
    WriteSettingsForPort(dir.path(), dir.path() + QStringLiteral("/no-such-port"));
    ModalWatcher boxes;

    for (int attempt = 0; attempt < 2; ++attempt) {
        console = ConsoleLog();
        boxes.clearSeen();
        Transact(console, QByteArray::fromHex("01"), 2);

        QCOMPARE(console.lines, QStringList {"S: 0x01 0x00 0x00 "});
        QCOMPARE(boxes.seen().size(), 2);
        QVERIFY(
            boxes.seen()[0].text.startsWith(QLatin1String("CreateFile INVALID_HANDLE_VALUE\n")));
        QCOMPARE(boxes.seen()[1].title, QStringLiteral("Error"));
        QVERIFY(!boxes.seen()[1].text.isEmpty());
        QCOMPARE(boxes.seen()[1].text, SystemErrorText(EBADF));
        QCOMPARE(console.beeps, 0);
        QCOMPARE(RxCount, 0u);
        QVERIFY(PollEnabled);
        QCOMPARE(console.status, QString());
        QVERIFY(!PortOpen);
    }
}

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
        duringWait = console.status;
        pollingDuringWait = PollEnabled;
    });

    Transact(console, QByteArray::fromHex("01"), 2);

    QCOMPARE(duringWait, QStringLiteral("Sending data..."));
    QVERIFY(!pollingDuringWait);
    QCOMPARE(console.statusHistory, (QStringList {"", "Sending data...", ""}));
}

void tst_Transaction::commandDuringWaitRunsAfterIt()
{
    PtySwitch pty;
    WriteSettingsForPort(dir.path(), pty.path());
    TForm1 form;
    form.Open1->trigger();
    SwitchBehaviour behaviour;
    behaviour.replyDelayMs = 700;
    pty.endpoint().setBehaviour(behaviour);
    QTimer::singleShot(300, &form, [&form] {
        form.Info1->trigger();
        form.GetStatus1->trigger();
    });

    form.posli1->trigger();

    QCOMPARE(pty.endpoint().frames(),
             (QList<QByteArray> {QByteArray::fromHex("000102"), QByteArray::fromHex("010000"),
                                 QByteArray::fromHex("020000")}));
    const QStringList lines = form.m->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[1], QStringLiteral("S: 0x02 0x00 0x00 "));
    QCOMPARE(lines[3], QStringLiteral("S: 0x01 0x00 0x00 "));
    QCOMPARE(lines[5], QStringLiteral("S: 0x00 0x01 0x02 "));
    for (int i : {0, 2, 4}) {
        QVERIFY2(lines[i].startsWith(QLatin1String("R: ")), qPrintable(lines[i]));
    }
    QCOMPARE(lines[6], QStringLiteral("Port opened"));
}

void tst_Transaction::exitDuringWaitEndsAfterTransaction()
{
    PtySwitch pty;
    WriteSettingsForPort(dir.path(), pty.path());
    FirstActivation = true;
    TForm1 form;
    form.show();
    QTRY_VERIFY(PortOpen);
    SwitchBehaviour behaviour;
    behaviour.silent = true;
    pty.endpoint().setBehaviour(behaviour);
    bool visibleAfterExit = false;
    ModalWatcher boxes;
    QTimer::singleShot(300, &form, [&form, &visibleAfterExit] {
        form.Info1->trigger();
        form.Exit1->trigger();
        visibleAfterExit = form.isVisible();
        form.IRValueSet1->trigger();
    });

    form.posli1->trigger();

    QVERIFY(visibleAfterExit);
    QVERIFY(!form.isVisible());
    // Commands waiting their turn are dropped: the program is closing.
    QCOMPARE(pty.endpoint().frames().size(), 1);
    QVERIFY(boxes.seen().isEmpty());
    QCOMPARE(form.m->toPlainText().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Receive error!"));
}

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
    Transact(console, QByteArray::fromHex("01"), 2);
    QVERIFY(clock.elapsed() < 4000);
    QCOMPARE(console.lines.first(), QStringLiteral("Receive error!"));
    QVERIFY(!PortOpen);

    // The adapter comes back (here: at a new path) and the next command just works.
    PtySwitch replugged;
    WriteSettingsForPort(dir.path(), replugged.path());
    ModalWatcher boxes;
    console = ConsoleLog();
    Transact(console, QByteArray::fromHex("01"), 2);
    QVERIFY(boxes.seen().isEmpty());
    QCOMPARE(console.lines.size(), 3);
    QVERIFY(console.lines[0].startsWith(QLatin1String("R: ")));
    QCOMPARE(console.lines[2], QStringLiteral("Port opened"));
}

QTEST_MAIN(tst_Transaction)
#include "tst_transaction.moc"
