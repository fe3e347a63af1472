// "IR Setting" against the device model on a pty: the read, the dialog, the
// 80 writes and the three ways the transfer ends.

#include "hex_byte.h"
#include "ir_table.h"
#include "link_fixture.h"
#include "modal_watcher.h"
#include "polling.h"
#include "port_connection.h"
#include "pty_switch.h"
#include "recording_backend.h"
#include "shell.h"
#include "tform1.h"
#include "tform2.h"
#include "transaction.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

namespace {

QByteArray sampleTable()
{
    QByteArray table;
    for (int i = 0; i < IRTableEntries; ++i) {
        table.append(char((i * 37 + 11) & 0xFF));
    }
    return table;
}

QLineEdit *field(QWidget *dialog, int n)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("Edit%1").arg(n));
}

QByteArray writeFrame(int entry, int value)
{
    QByteArray frame;
    frame.append(char(0x09));
    frame.append(char(entry + 8));
    frame.append(char(value));
    return frame;
}

} // namespace

class tst_Transfer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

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
    void exitDuringTransferEndsAfterItsTransaction_data();
    void exitDuringTransferEndsAfterItsTransaction();

private:
    QStringList log() const { return form->m->toPlainText().split(QLatin1Char('\n')); }
    QList<QByteArray> writeFrames() const { return pty->endpoint().frames().mid(1); }

    QTemporaryDir dir;
    std::unique_ptr<PtySwitch> pty;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> dialog;
};

void tst_Transfer::init()
{
    ComHandle = serial::NoHandle;
    PortOpen = false;
    FirstActivation = false;
    std::memset(IRTable, 0, sizeof IRTable);
    pty = std::make_unique<PtySwitch>();
    pty->endpoint().setTable(sampleTable());
    WriteSettingsForPort(dir.path(), pty->path());
    form = std::make_unique<TForm1>();
    dialog = std::make_unique<TForm2>(form.get());
    Form2 = dialog.get();
    form->show();
    form->Open1->trigger();
    QVERIFY(PortOpen);
    form->m->clear();
}

void tst_Transfer::cleanup()
{
    Form2 = nullptr;
    dialog.reset();
    form.reset();
    pty.reset();
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Transfer::roundTrip()
{
    ModalWatcher boxes;
    QStringList shownFields;
    QByteArray edited = sampleTable();
    edited[0] = 0x00;
    edited[17] = char(0x1F);
    edited[79] = char(0xFE);
    boxes.answerNext([&](QWidget *shown) {
        for (int n = 0; n < IRTableEntries; ++n) {
            shownFields << field(shown, n)->text();
        }
        for (int n : {0, 17, 79}) {
            field(shown, n)->setText(HexByte(quint8(edited[n])));
        }
        shown->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });
    IRTable[80] = 0x5A;

    form->Setting1->trigger();

    QStringList expectedFields;
    for (const char byte : sampleTable()) {
        expectedFields << HexByte(quint8(byte));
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
    QCOMPARE(boxes.seen()[0].className, QStringLiteral("TForm2"));
    QCOMPARE(boxes.seen()[1].title, QStringLiteral("Information"));
    QCOMPARE(boxes.seen()[1].text, QStringLiteral("Done"));
    QCOMPARE(log().size(), 162);
    QCOMPARE(log().last(), QStringLiteral("S: 0x0A 0x00 0x00 "));
    QCOMPARE(log()[1], QStringLiteral("S: 0x09 0x57 0xFE "));
    QCOMPARE(IRTable[80], 0x5A);
}

void tst_Transfer::cancelWritesNothing()
{
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::clickButton(QStringLiteral("BitBtn2")));
    IRTable[80] = 0x33;

    form->Setting1->trigger();

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(pty->endpoint().frames().size(), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(IRTable), IRTableEntries), sampleTable());
    QCOMPARE(IRTable[80], 0x33);
    QCOMPARE(log().size(), 2);
}

void tst_Transfer::readFailures_data()
{
    QTest::addColumn<int>("dropBytes");
    QTest::addColumn<QByteArray>("extraBytes");
    QTest::addColumn<QString>("topLine");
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

    form->Setting1->trigger();

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("Error"));
    QCOMPARE(boxes.seen()[0].text, QStringLiteral("Error on receive!"));
    QVERIFY(log()[0].startsWith(topLine));
    QVERIFY(log().contains(QStringLiteral("R: ") + RenderedReply(pty->endpoint().sent())));
    QCOMPARE(pty->endpoint().frames().size(), 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(IRTable), IRTableSize),
             QByteArray(81, '\0'));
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
    RecordingBackend backend;
    int pollsAfterWrite = -1;
    backend.beforeCall = [&](const QString &call) {
        if (call == QLatin1String("WriteFile")) {
            pollsAfterWrite = 0;
        } else if (call == QLatin1String("ClearCommError") && pollsAfterWrite >= 0) {
            ++pollsAfterWrite;
            if (pollsAfterWrite == 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            } else if (pollsAfterWrite == 4) {
                pty->endpoint().sendUnsolicited("K");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    };
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::clickButton(QStringLiteral("BitBtn2")));

    form->Setting1->trigger();

    QCOMPARE(log()[0], QStringLiteral("Receive error!"));
    QCOMPARE(RxCount, 82u);
    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].className, QStringLiteral("TForm2"));
}

void tst_Transfer::writeFailures_data()
{
    QTest::addColumn<int>("fromFrame");
    QTest::addColumn<int>("dropBytes");
    QTest::addColumn<QByteArray>("extraBytes");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("writes");
    // Frame 0 is the read; frame n the n-th write.
    QTest::newRow("tenth write answered with one byte") << 10 << 1 << QByteArray() << false << 10;
    QTest::newRow("fourth write answered with three bytes")
        << 4 << 0 << QByteArray("!") << false << 4;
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
    form->Setting1->trigger();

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
    for (int i = 0; i < IRTableSize; ++i) {
        fileTable.append(char(255 - i));
    }
    const QString path = dir.path() + QStringLiteral("/loaded.rem");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(fileTable);
    file.close();
    ModalWatcher boxes;
    boxes.answerNext([&boxes, path](QWidget *shown) {
        boxes.answerNext(ModalWatcher::chooseFile(path));
        shown->findChild<QPushButton *>(QStringLiteral("BitBtn5"))->click();
        shown->findChild<QPushButton *>(QStringLiteral("BitBtn1"))->click();
    });

    form->Setting1->trigger();

    QCOMPARE(pty->endpoint().table(), fileTable.left(IRTableEntries));
    QCOMPARE(boxes.seen().last().text, QStringLiteral("Done"));
    QCOMPARE(IRTable[80], quint8(fileTable[80]));
}

void tst_Transfer::unavailablePort()
{
    form->Close1->trigger();
    WriteSettingsForPort(dir.path(), dir.path() + QStringLiteral("/no-such-port"));
    ModalWatcher boxes;

    form->Setting1->trigger();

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
    connect(&chooser, &QTimer::timeout, this, [&] {
        if (!chosen && pty->endpoint().frames().size() >= 5) {
            chosen = true;
            form->Info1->trigger();
        }
    });
    chooser.start(20);

    form->Setting1->trigger();

    QVERIFY(chosen);
    QCOMPARE(framesWhenDone, 81);
    QCOMPARE(pty->endpoint().frames().size(), 82);
    QCOMPARE(pty->endpoint().frames().last(), QByteArray::fromHex("010000"));
}

void tst_Transfer::exitDuringTransferEndsAfterItsTransaction_data()
{
    QTest::addColumn<int>("exitAtFrame");
    QTest::addColumn<int>("frames");
    QTest::newRow("during the read") << 1 << 1;
    QTest::newRow("during the fifth write") << 6 << 6;
}

void tst_Transfer::exitDuringTransferEndsAfterItsTransaction()
{
    QFETCH(int, exitAtFrame);
    QFETCH(int, frames);
    SwitchBehaviour behaviour;
    behaviour.replyDelayMs = 300;
    pty->endpoint().setBehaviour(behaviour);
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::clickButton(QStringLiteral("BitBtn1")));
    bool chosen = false;
    QTimer chooser;
    connect(&chooser, &QTimer::timeout, this, [&] {
        if (!chosen && pty->endpoint().frames().size() >= exitAtFrame) {
            chosen = true;
            form->Exit1->trigger();
        }
    });
    chooser.start(20);

    form->Setting1->trigger();

    QVERIFY(chosen);
    QVERIFY(!form->isVisible());
    QCOMPARE(pty->endpoint().frames().size(), frames);
    // No dialog after the read, no "Done" or "Error on write!" after a write.
    QCOMPARE(boxes.seen().size(), exitAtFrame == 1 ? 0 : 1);
}

QTEST_MAIN(tst_Transfer)
#include "tst_transfer.moc"
