// "IR Setting" against the device model on a pty: the read, the dialog, the
// 80 writes and the three ways the transfer ends. The round trip is also made
// with the pty behind ser2net, over rfc2217:// and socket://.

#include "form_parts.h"
#include "ir_table.h"
#include "link_fixture.h"
#include "main_window.h"
#include "modal_watcher.h"
#include "pty_switch.h"
#include "recording_backend.h"
#include "render.h"
#include "ser2net_server.h"
#include "shell.h"
#include "termination_signals.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <memory>
#include <thread>

namespace {

// Starts with the bytes a Telnet layer or a flow control could take for
// its own: 0x00, 0x11 (XON), 0x13 (XOFF) and 0xFF (IAC).
QByteArray sampleTable()
{
    // Entry 4 gets 4 * 37 + 11 = 159, or 0x9F. As 37 is odd, entries 4 to 79 all differ, so a
    // swapped or shifted entry shows in a comparison.
    QByteArray table = QByteArray::fromHex("001113FF");
    for (int i = 4; i < IRTableEntries; ++i) {
        table.append(char((i * 37 + 11) & 0xFF));
    }
    return table;
}

QLineEdit *field(QWidget *dialog, int n)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(n));
}

QString hexByte(char byte)
{
    return QString::fromStdString(HexByte(std::uint8_t(byte)));
}

// The request that stores one table entry. The second byte is the index plus 8, so entry 0 goes
// out as 0x08 and entry 79 as 0x57.
QByteArray writeFrame(int entry, int value)
{
    QByteArray frame;
    frame.append(char(0x09));
    frame.append(char(entry + 8));
    frame.append(char(value));
    return frame;
}

} // namespace

// Qt Test calls init() before and cleanup() after each row of each test, so a row starts with a
// new pty, device model and main window. A test sets up the model's behaviour and its answers to
// modal windows before it picks the menu command, because the whole transfer runs inside Choose().
class tst_Transfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void cancelWritesNothing();
    void readFailures_data();
    void readFailures();
    void readCompletedAfterDeadlineStillOpensDialog();
    void writeFailures_data();
    void writeFailures();
    void tableLoadedFromFileIsWhatSwitchGets();
    void unavailablePort();
    void commandDuringTransferWaitsForItsEnd();
    void exitDuringTransfer_data();
    void exitDuringTransfer();

private:
    QStringList log() const { return LogLines(*form); }
    // The read is the first frame, so without it the write of entry i is at index i.
    QList<QByteArray> writeFrames() const { return pty->endpoint().frames().mid(1); }
    QByteArray table(int size) const { return BytesOf(form->Table().data(), std::uint32_t(size)); }

    QTemporaryDir dir;
    std::unique_ptr<PtySwitch> pty;
    std::unique_ptr<RecordingBackend> recording;
    std::unique_ptr<MainWindow> form;
};

void tst_Transfer::init()
{
    pty = std::make_unique<PtySwitch>();
    VERIFY_PTY(*pty);
    pty->endpoint().setTable(sampleTable());
    recording = std::make_unique<RecordingBackend>();
    form = std::make_unique<MainWindow>(WriteSettingsForPort(dir.path(), pty->path()), *recording);
    // exitDuringTransfer() raises real signals, which without this would end the test program
    // itself.
    CloseOnTerminationSignals(form.get());
    form->show();
    // The first activation opens the port.
    QTRY_COMPARE(LogText(*form), QStringLiteral("Port opened"));
    // Tests index and count the log from here, so the line about the port must not be in it.
    ClearLog(*form);
}

void tst_Transfer::cleanup()
{
    // The form is built on the backend and holds the port open, so it goes before both.
    form.reset();
    recording.reset();
    pty.reset();
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Transfer::roundTrip_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : {"local", "rfc2217", "socket"}) {
        QTest::newRow(kind) << QString::fromLatin1(kind);
    }
}

void tst_Transfer::roundTrip()
{
    QFETCH(QString, kind);
    std::unique_ptr<Ser2NetServer> server;
    if (kind != QLatin1String("local")) {
        // The settings file now names the server; "Open COM port" gives the
        // pty up before it connects, so that ser2net can take it.
        server = std::make_unique<Ser2NetServer>(pty->path());
        VERIFY_SER2NET(*server);
        WriteSettingsForPort(dir.path(), server->url(kind));
        Choose(*form, "Open1");
        QCOMPARE(LogText(*form), QStringLiteral("Port opened"));
        ClearLog(*form);
    }
    ModalWatcher boxes;
    QStringList shownFields;
    QByteArray edited = sampleTable();
    // The edits take in the first and the last entry and send 0xFF, 0x00 and 0x13 in the write
    // direction too. They are made before the dialog opens because the lambda reads them.
    edited[0] = char(0xFF);
    edited[3] = 0x00;
    edited[17] = char(0x13);
    edited[79] = char(0xFF);
    // Runs while the dialog is open inside Choose(). The fields are read before they are edited,
    // or the edits would hide what the read had put there.
    boxes.answerNext([&](QWidget *shown) {
        for (int n = 0; n < IRTableEntries; ++n) {
            shownFields << field(shown, n)->text();
        }
        for (int n : {0, 3, 17, 79}) {
            field(shown, n)->setText(hexByte(edited[n]));
        }
        shown->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    // Byte 80 lies behind the 80 entries and is no part of the transfer. The mark shows whether
    // the read or the write-back touches it.
    form->Table()[80] = 0x5A;

    Choose(*form, "Setting1");

    QStringList expectedFields;
    for (const char byte : sampleTable()) {
        expectedFields << hexByte(byte);
    }
    QCOMPARE(shownFields, expectedFields);
    QList<QByteArray> expectedWrites;
    for (int i = 0; i < IRTableEntries; ++i) {
        expectedWrites << writeFrame(i, quint8(edited[i]));
    }
    QCOMPARE(pty->endpoint().frames().first(), QByteArray::fromHex("0a0000"));
    QCOMPARE(writeFrames(), expectedWrites);
    QCOMPARE(pty->endpoint().table(), edited);
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen()[0].className, QStringLiteral("CodeTableDialog"));
    QCOMPARE(boxes.seen()[1].title, QStringLiteral("Information"));
    QCOMPARE(boxes.seen()[1].text, QStringLiteral("Done"));
    QCOMPARE(log().size(), 162);
    QCOMPARE(log().last(), QStringLiteral("S: 0x0A 0x00 0x00 "));
    QCOMPARE(log()[1], QStringLiteral("S: 0x09 0x57 0xFF "));
    QCOMPARE(form->Table()[80], 0x5A);
}

void tst_Transfer::cancelWritesNothing()
{
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::clickButton(QStringLiteral("BitBtn2")));
    form->Table()[80] = 0x33;

    Choose(*form, "Setting1");

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(pty->endpoint().frames().size(), 1);
    // The read alone fills the form's table; cancelling does not put the old contents back.
    QCOMPARE(table(IRTableEntries), sampleTable());
    QCOMPARE(form->Table()[80], 0x33);
    QCOMPARE(log().size(), 2);
}

void tst_Transfer::readFailures_data()
{
    QTest::addColumn<int>("dropBytes");
    QTest::addColumn<QByteArray>("extraBytes");
    QTest::addColumn<QString>("topLine");
    // A full reply has 82 bytes. With one missing the wait runs out and its error line is on top;
    // with one too many nothing times out and the received line is on top.
    QTest::newRow("81 bytes, then silence") << 1 << QByteArray() << "Receive error!";
    QTest::newRow("83 bytes at once") << 0 << QByteArray("!") << "R: ";
}

void tst_Transfer::readFailures()
{
    QFETCH(int, dropBytes);
    QFETCH(QByteArray, extraBytes);
    QFETCH(QString, topLine);
    SwitchBehaviour behaviour;
    behaviour.dropBytes = dropBytes;
    behaviour.extraBytes = extraBytes;
    pty->endpoint().setBehaviour(behaviour);
    ModalWatcher boxes;

    Choose(*form, "Setting1");

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen()[0].text, QStringLiteral("Error on receive!"));
    QVERIFY(log()[0].startsWith(topLine));
    QVERIFY(log().contains(QStringLiteral("R: ") + RenderedReply(pty->endpoint().sent())));
    QCOMPARE(pty->endpoint().frames().size(), 1);
    // The table of a new form is all zeros, and a reply of the wrong length leaves all 81 bytes
    // that way.
    QCOMPARE(table(IRTableSize), QByteArray(81, '\0'));
}

// The last byte comes only after the wait's deadline has passed, and is read
// by the poll of the cycle that found it passed: a failed transaction that
// still holds 82 bytes. A stalled poll (a slow driver) makes that moment exact.
void tst_Transfer::readCompletedAfterDeadlineStillOpensDialog()
{
    SwitchBehaviour behaviour;
    behaviour.dropBytes = 1;
    behaviour.silentAfterFrames = 1;
    pty->endpoint().setBehaviour(behaviour);
    // Stays -1 until the read request is written, so that polls before it are not counted.
    int pollsAfterWrite = -1;
    recording->beforeCall = [&](const QString &call) {
        if (call == QLatin1String("WriteFile")) {
            pollsAfterWrite = 0;
        } else if (call == QLatin1String("ClearCommError") && pollsAfterWrite >= 0) {
            ++pollsAfterWrite;
            // The third poll is held up for 2.1 s, which takes the wait past its deadline with 81
            // bytes in. The fourth is the one that finds the last byte.
            if (pollsAfterWrite == 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            } else if (pollsAfterWrite == 4) {
                // The pause gives the byte time to cross the pty before this poll counts the
                // input: 81 + 1 = 82.
                pty->endpoint().sendUnsolicited("K");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    };
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::clickButton(QStringLiteral("BitBtn2")));

    Choose(*form, "Setting1");

    // The wait is logged as failed and the dialog opens all the same, because all 82 bytes are
    // there.
    QCOMPARE(log()[0], QStringLiteral("Receive error!"));
    QCOMPARE(form->Link().RxCount(), 82u);
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].className, QStringLiteral("CodeTableDialog"));
}

void tst_Transfer::writeFailures_data()
{
    QTest::addColumn<int>("fromFrame");
    QTest::addColumn<int>("dropBytes");
    QTest::addColumn<QByteArray>("extraBytes");
    QTest::addColumn<bool>("silent");
    // The number of write requests the switch receives, the one that fails included.
    QTest::addColumn<int>("writes");
    // Frame 0 is the read; frame n the n-th write.
    QTest::newRow("tenth write answered with one byte") << 10 << 1 << QByteArray() << false << 10;
    QTest::newRow("fourth write answered with three bytes")
        << 4 << 0 << QByteArray("!") << false << 4;
    // The read and five writes, six frames in all, are answered; the sixth write gets no reply.
    QTest::newRow("switch falls silent at the sixth write") << 6 << 0 << QByteArray() << true << 6;
}

void tst_Transfer::writeFailures()
{
    QFETCH(int, fromFrame);
    QFETCH(int, dropBytes);
    QFETCH(QByteArray, extraBytes);
    QFETCH(bool, silent);
    QFETCH(int, writes);
    SwitchBehaviour behaviour;
    behaviour.misbehaveFromFrame = fromFrame;
    behaviour.dropBytes = dropBytes;
    behaviour.extraBytes = extraBytes;
    behaviour.silentAfterFrames = silent ? fromFrame : -1;
    pty->endpoint().setBehaviour(behaviour);
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::clickButton(QStringLiteral("BitBtn1")));

    QElapsedTimer clock;
    clock.start();
    Choose(*form, "Setting1");

    // The first bad reply ends the transfer. In the row for the tenth write the last request is
    // for entry 9: 0x09, 9 + 8 = 0x11, and the value (9 * 37 + 11) & 0xFF = 0x58.
    QCOMPARE(writeFrames().size(), writes);
    QCOMPARE(writeFrames().last(), writeFrame(writes - 1, quint8(sampleTable()[writes - 1])));
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen()[1].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen()[1].text, QStringLiteral("Error on write!"));
    // At most one reply time-out, however many entries were left.
    QVERIFY2(clock.elapsed() < 6000, QByteArray::number(clock.elapsed()));
}

void tst_Transfer::tableLoadedFromFileIsWhatSwitchGets()
{
    QByteArray fileTable;
    // The file holds one byte more than there are entries: 255 down to 175.
    for (int i = 0; i < IRTableSize; ++i) {
        fileTable.append(char(255 - i));
    }
    const QString path = dir.path() + QStringLiteral("/loaded.rem");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fileTable);
    // Closing writes out what QFile still buffers, before the dialog reads the file.
    file.close();
    ModalWatcher boxes;
    boxes.answerNext([&boxes, path](QWidget *shown) {
        // The click on BitBtn5 opens a file dialog and returns only when that is closed, so its
        // answer is queued first. The click on BitBtn1 then accepts a table that is already
        // loaded.
        boxes.answerNext(ModalWatcher::chooseFile(path));
        shown->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        shown->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });

    Choose(*form, "Setting1");

    QCOMPARE(pty->endpoint().table(), fileTable.left(IRTableEntries));
    QCOMPARE(boxes.seen().last().text, QStringLiteral("Done"));
    // Byte 80 reaches the form's table from the file but is not sent to the switch.
    QCOMPARE(form->Table()[80], quint8(fileTable[80]));
}

void tst_Transfer::unavailablePort()
{
    // With the port closed, "Setting1" has to open it again and so meets the new settings.
    Choose(*form, "Close1");
    WriteSettingsForPort(dir.path(), dir.path() + QStringLiteral("/no-such-port"));
    ModalWatcher boxes;

    Choose(*form, "Setting1");

    // The failed open does not end the command: the read is still tried, fails with EBADF, and the
    // transfer then reports its own error.
    QCOMPARE(boxes.seen().size(), 3);
    QVERIFY(boxes.seen()[0].text.startsWith(QLatin1String("CreateFile INVALID_HANDLE_VALUE")));
    QCOMPARE(boxes.seen()[1].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen()[1].text, SystemErrorText(EBADF));
    QCOMPARE(boxes.seen()[2].text, QStringLiteral("Error on receive!"));
}

void tst_Transfer::commandDuringTransferWaitsForItsEnd()
{
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::clickButton(QStringLiteral("BitBtn1")));
    int framesWhenDone = -1;
    boxes.onShown = [&](QWidget *shown) {
        auto *box = qobject_cast<QMessageBox *>(shown);
        if (box && box->text() == QLatin1String("Done")) {
            framesWhenDone = pty->endpoint().frames().size();
        }
    };
    bool chosen = false;
    QTimer chooser;
    // Fires from the event loop that runs while the Choose() below is still busy with the
    // transfer. Five frames are the read and four writes.
    connect(&chooser, &QTimer::timeout, this, [&] {
        if (!chosen && pty->endpoint().frames().size() >= 5) {
            // Set before the call, so that a timer tick during it cannot choose the command a
            // second time.
            chosen = true;
            Choose(*form, "Info1");
        }
    });
    chooser.start(20);

    Choose(*form, "Setting1");

    QVERIFY(chosen);
    // 81 frames when "Done" shows and 82 afterwards: the command was held back, neither dropped
    // nor put between two writes.
    QCOMPARE(framesWhenDone, 81);
    QCOMPARE(pty->endpoint().frames().size(), 82);
    QCOMPARE(pty->endpoint().frames().last(), QByteArray::fromHex("010000"));
}

void tst_Transfer::exitDuringTransfer_data()
{
    // Counts the requests the switch has received: 1 is the read, 6 the read and five writes. The
    // column frames is the total at the end, 1 + 80 for a full write-back.
    QTest::addColumn<int>("exitAtFrame");
    QTest::addColumn<int>("signal"); // 0: "Exit" from the menu
    QTest::addColumn<int>("frames");
    QTest::addColumn<QStringList>("shown");
    // The read stops at once: no dialog. A write-back runs to its end, so the
    // switch never keeps a half-written table, and tells how it ended; a
    // logout, a shutdown or kill ends the program as "Exit" does.
    QTest::newRow("during the read") << 1 << 0 << 1 << QStringList();
    QTest::newRow("during the fifth write")
        << 6 << 0 << 81 << QStringList {"CodeTableDialog", "Done"};
    QTest::newRow("SIGTERM during the fifth write")
        << 6 << SIGTERM << 81 << QStringList {"CodeTableDialog", "Done"};
    QTest::newRow("SIGHUP during the fifth write")
        << 6 << SIGHUP << 81 << QStringList {"CodeTableDialog", "Done"};
    QTest::newRow("SIGINT during the read") << 1 << SIGINT << 1 << QStringList();
}

void tst_Transfer::exitDuringTransfer()
{
    QFETCH(int, exitAtFrame);
    QFETCH(int, signal);
    QFETCH(int, frames);
    QFETCH(QStringList, shown);
    SwitchBehaviour slow;
    // With 300 ms before a reply, the 20 ms timer can act while the wanted request is still
    // unanswered.
    slow.replyDelayMs = 300;
    pty->endpoint().setBehaviour(slow);
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::clickButton(QStringLiteral("BitBtn1")));
    bool visibleAtEnd = false;
    boxes.onShown = [&](QWidget *box) {
        if (qobject_cast<QMessageBox *>(box)) {
            visibleAtEnd = form->isVisible();
        }
    };
    bool chosen = false;
    QTimer chooser;
    connect(&chooser, &QTimer::timeout, this, [&] {
        if (!chosen && pty->endpoint().frames().size() >= exitAtFrame) {
            chosen = true;
            // 0 stands for the menu. A raised signal reaches the form through
            // CloseOnTerminationSignals() in init().
            if (signal != 0) {
                ::raise(signal);
            } else {
                Choose(*form, "Exit1");
            }
            // At 300 ms each, the 75 writes left after the fifth would take more than 22 s.
            pty->endpoint().setBehaviour(SwitchBehaviour()); // the rest at full speed
        }
    });
    chooser.start(20);

    Choose(*form, "Setting1");

    QVERIFY(chosen);
    QVERIFY(!form->isVisible());
    QCOMPARE(pty->endpoint().frames().size(), frames);
    QStringList seen;
    for (const SeenModal &modal : boxes.seen()) {
        seen << (modal.className == QLatin1String("CodeTableDialog") ? modal.className
                                                                     : modal.text);
    }
    QCOMPARE(seen, shown);
    // The rows that stop in the read write nothing and show no box. After a write-back the switch
    // must hold the whole table, and the window must still have been up when the result was told.
    if (frames > 1) {
        QCOMPARE(pty->endpoint().table(), sampleTable());
        QVERIFY(visibleAtEnd);
    }
}

QTEST_MAIN(tst_Transfer)
#include "tst_transfer.moc"
