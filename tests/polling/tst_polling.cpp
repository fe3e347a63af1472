// Receiving outside and inside transactions: the two renderings, the
// overflow rule of the receive buffer and the timer's "R: " lines.

#include "console_log.h"
#include "link_fixture.h"
#include "modal_watcher.h"
#include "polling.h"
#include "port_connection.h"
#include "pty_switch.h"
#include "tform1.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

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
    // Opens the pty's port and waits until the switch's bytes are queued there.
    void openAndQueue(PtySwitch &pty, const QByteArray &bytes);

    QTemporaryDir dir;
    ConsoleLog console;
};

void tst_Polling::init()
{
    ComHandle = serial::NoHandle;
    PortOpen = false;
    PollEnabled = true;
    ClearRxState();
    console = ConsoleLog();
}

void tst_Polling::cleanup()
{
    ClosePort(console);
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Polling::openAndQueue(PtySwitch &pty, const QByteArray &bytes)
{
    WriteSettingsForPort(dir.path(), pty.path());
    OpenPort(console);
    QVERIFY(PortOpen);
    pty.endpoint().sendUnsolicited(bytes);
    std::uint32_t waiting = 0;
    QTRY_VERIFY(serial::ClearCommError(ComHandle, &waiting)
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
    QTest::newRow("blank") << 0x20 << " "
                           << "0x20 ";
    QTest::newRow("tilde") << 0x7E << "~"
                           << "0x7E ";
    QTest::newRow("letter") << 0x4F << "O"
                            << "0x4F ";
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
    QString textMode = QStringLiteral("kept|");
    QString hexMode = QStringLiteral("kept|");
    RenderByte(textMode, static_cast<unsigned char>(byte), false);
    RenderByte(hexMode, static_cast<unsigned char>(byte), true);
    QTEST(textMode.mid(5), "text");
    QTEST(hexMode.mid(5), "hex");
}

void tst_Polling::pollRendersInBothModes()
{
    PtySwitch pty;
    openAndQueue(pty, "OK\r\n");
    QString text = QStringLiteral("before ");
    PollPort(text, false);
    QCOMPARE(text, QStringLiteral("before OK<CR><LF>"));
    QCOMPARE(RxCount, 4u);

    pty.endpoint().sendUnsolicited("OK\r\n");
    std::uint32_t waiting = 0;
    QTRY_VERIFY(serial::ClearCommError(ComHandle, &waiting) && waiting == 4);
    QString hex;
    PollPort(hex, true);
    QCOMPARE(hex, QStringLiteral("0x4F 0x4B <CR><LF>"));
    QCOMPARE(RxCount, 8u);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(RxBuffer), 8), QByteArray("OK\r\nOK\r\n"));
}

void tst_Polling::overflow_data()
{
    QTest::addColumn<int>("incoming");
    QTest::addColumn<int>("countAfter");
    QTest::addColumn<int>("storedAt");
    QTest::newRow("990 + 10 fills the buffer") << 10 << 1000 << 990;
    QTest::newRow("990 + 11 starts again") << 11 << 11 << 0;
}

void tst_Polling::overflow()
{
    QFETCH(int, incoming);
    QFETCH(int, countAfter);
    QFETCH(int, storedAt);
    std::memset(RxBuffer, 0xEE, RxCapacity);
    RxCount = 990;
    PtySwitch pty;
    const QByteArray bytes(incoming, 'n');
    openAndQueue(pty, bytes);

    QString text;
    PollPort(text, false);

    QCOMPARE(RxCount, std::uint32_t(countAfter));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(RxBuffer) + storedAt, incoming), bytes);
    // What lay beyond the new bytes stays, uncounted.
    if (storedAt == 0) {
        QCOMPARE(RxBuffer[incoming], 0xEE);
        QCOMPARE(RxBuffer[999], 0xEE);
    } else {
        QCOMPARE(RxBuffer[989], 0xEE);
    }
    QCOMPARE(RxBuffer[1000], 0);
}

void tst_Polling::noPortPollsNothing()
{
    for (const serial::Handle handle : {serial::NoHandle, serial::InvalidHandle}) {
        ComHandle = handle;
        QString text;
        PollPort(text, true);
        QVERIFY(text.isEmpty());
        QCOMPARE(RxCount, 0u);
    }
    ComHandle = serial::NoHandle;
}

void tst_Polling::timerLogsWhatEachTickFound()
{
    PtySwitch pty;
    WriteSettingsForPort(dir.path(), pty.path());
    TForm1 form;
    FirstActivation = false;
    form.Open1->trigger();
    QVERIFY(PortOpen);

    form.Timer1Timer();
    QCOMPARE(form.m->toPlainText(), QStringLiteral("Port opened"));

    pty.endpoint().sendUnsolicited("OK\r\n");
    QTRY_COMPARE(form.m->toPlainText().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("R: 0x4F 0x4B <CR><LF>"));
    pty.endpoint().sendUnsolicited(QByteArray::fromHex("01ab"));
    QTRY_COMPARE(form.m->toPlainText().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("R: 0x01 0xAB "));

    // Outside a transaction only: with polling off the bytes stay queued.
    PollEnabled = false;
    pty.endpoint().sendUnsolicited("x");
    QTest::qWait(1500);
    QCOMPARE(form.m->toPlainText().count(QLatin1Char('\n')), 2);
    std::uint32_t waiting = 0;
    QVERIFY(serial::ClearCommError(ComHandle, &waiting));
    QCOMPARE(waiting, 1u);
    PollEnabled = true;
}

QTEST_MAIN(tst_Polling)
#include "tst_polling.moc"
