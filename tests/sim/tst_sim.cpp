/*
 * Tests the simulated switch in layers: the protocol model fed with bytes directly, the endpoint
 * answering over a pseudo-terminal, the simulator program run as a child process, and last the
 * watcher that answers modal windows. The host's end of the line is a HostPort on the slave path,
 * so the endpoint and program tests go through real terminal reads and writes. Replies are awaited
 * with a generous limit and delays are checked as lower bounds only, so a slow machine does not
 * fail them. The program tests share startSimulator(), whose returned path HostPort then opens.
 */
#include "escaped_text.h"
#include "modal_watcher.h"
#include "pty_pair.h"
#include "pty_switch.h"
#include "switch_endpoint.h"
#include "switch_model.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long a reply that surely comes may take on a loaded machine.
constexpr int ReplyTimeoutMs = 15000;

// A command takes three bytes on the line, and arguments not given go out as zeros: frame(0x03, 7)
// is 03 07 00.
QByteArray frame(quint8 command, quint8 arg1 = 0, quint8 arg2 = 0)
{
    QByteArray bytes;
    bytes.append(char(command)).append(char(arg1)).append(char(arg2));
    return bytes;
}

// The host's side of the line: the slave path opened as Korvane opens it.
class HostPort
{
public:
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process, and
    // O_CLOEXEC keeps the descriptor out of child programs. A failed open leaves m_fd negative,
    // which isOpen() reports.
    explicit HostPort(const QString &path)
        : m_fd(open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    { }
    ~HostPort()
    {
        if (m_fd >= 0) {
            // The close matters to the tests: when no other slave descriptor is open, the master
            // side sees it as a hang-up.
            close(m_fd);
        }
    }
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // True only if one call took all the bytes; a partial write is reported as a failure and not
    // resumed.
    bool write(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Collects bytes until `count` have come or `timeoutMs` is over.
    QByteArray read(int count, int timeoutMs)
    {
        QByteArray bytes;
        QDeadlineTimer deadline(timeoutMs);
        while (bytes.size() < count && !deadline.hasExpired()) {
            pollfd p {m_fd, POLLIN, 0};
            // The wait is at least 1 ms, even if the time runs out between the loop test and here.
            // A timeout or an interrupted poll goes back to the loop test, which decides whether
            // time is left.
            if (poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0) {
                continue;
            }
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // End of file, or an error such as EIO once the master is gone, ends the collecting
            // early, and the caller gets fewer bytes than it asked for.
            if (n <= 0) {
                break;
            }
            bytes.append(buffer, n);
        }
        // This can be more than `count`, since one read takes whatever is waiting, up to 256
        // bytes. Surplus bytes thus show in an exact comparison instead of being cut off.
        return bytes;
    }

private:
    int m_fd;
};

} // namespace

class tst_Sim : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void modelReplies_data();
    void modelReplies();
    void modelKeepsState();
    void tableWriteThenRead();
    void partialFrames_data();
    void partialFrames();
    void misbehaviour_data();
    void misbehaviour();
    void escapedText_data();
    void escapedText();

    void endpointAnswersOnPty();
    void endpointTiming();
    void endpointSurvivesSlaveReopen();
    void vanishLooksLikePulledAdapter();

    void programAnswersFrames();
    void programMisbehaves_data();
    void programMisbehaves();
    void programSendsEvery();
    void programSendsAfterDelay();
    void programLinkPath_data();
    void programLinkPath();

    void watcherRecordsAndClosesMessageBox();
    void watcherEntersText();
    void watcherAnswersEachShowing();
    void watcherChoosesFile();
};

// Runs after each test function and each data row. A window still visible here was left open by
// that test and would carry over into the next one; the failure message gives its class.
void tst_Sim::cleanup()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        QVERIFY2(!window->isVisible(), qPrintable(window->metaObject()->className()));
    }
}

void tst_Sim::modelReplies_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("length"); // what Korvane waits for

    const QByteArray zeros(80, '\0');
    QTest::newRow("echo") << frame(0x00, 0x01, 0x02) << QByteArray("Echo!") << 5;
    QTest::newRow("info") << frame(0x01) << QByteArray("V1") << 2;
    QTest::newRow("get input") << frame(0x02) << QByteArray("I0") << 2;
    QTest::newRow("set input 7") << frame(0x03, 7) << QByteArray("OK") << 2;
    QTest::newRow("set input 8 refused") << frame(0x03, 8) << QByteArray("NO") << 2;
    QTest::newRow("ir detect enable") << frame(0x04) << QByteArray("OK") << 2;
    QTest::newRow("ir detect disable") << frame(0x05) << QByteArray("OK") << 2;
    // The reply to a set repeats the value as two hex digits, 0xC8 as =C8. The get in the next row
    // still expects 00, because each row has a model of its own.
    QTest::newRow("ir value set") << frame(0x06, 0xC8) << QByteArray("=C8") << 3;
    QTest::newRow("ir value get") << frame(0x07) << QByteArray("V00") << 3;
    // The table's addresses run from 0x08 to 0x57, which makes 80 entries; 0x07 and 0x58 are the
    // nearest ones outside. Reading the table gives those 80 bytes and then OK, 82 in all.
    QTest::newRow("write first entry") << frame(0x09, 0x08, 0x55) << QByteArray("OK") << 2;
    QTest::newRow("write last entry") << frame(0x09, 0x57, 0x55) << QByteArray("OK") << 2;
    QTest::newRow("write below table") << frame(0x09, 0x07, 0x55) << QByteArray("NO") << 2;
    QTest::newRow("write above table") << frame(0x09, 0x58, 0x55) << QByteArray("NO") << 2;
    QTest::newRow("read table") << frame(0x0A) << zeros + "OK" << 82;
    QTest::newRow("unknown 08") << frame(0x08) << QByteArray("??") << 2;
    QTest::newRow("unknown FF") << frame(0xFF) << QByteArray("??") << 2;
}

void tst_Sim::modelReplies()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, reply);
    QFETCH(int, length);

    SwitchModel model;
    const QByteArray answered = model.receive(sent);
    QCOMPARE(answered.size(), length);
    QCOMPARE(answered, reply);
    QCOMPARE(model.frames(), QList<QByteArray> {sent});
}

void tst_Sim::modelKeepsState()
{
    SwitchModel model;
    // Two frames in one call are handled in order and their replies come back joined, so the
    // second reply shows the state that the first frame left.
    QCOMPARE(model.receive(frame(0x03, 5) + frame(0x02)), QByteArray("OKI5"));
    // The refused input 9 must leave the earlier 5 in place.
    QCOMPARE(model.receive(frame(0x03, 9) + frame(0x02)), QByteArray("NOI5"));
    QCOMPARE(model.input(), 5);

    model.receive(frame(0x04));
    QVERIFY(model.irDetect());
    model.receive(frame(0x05));
    QVERIFY(!model.irDetect());

    model.receive(frame(0x06, 0xC8));
    QCOMPARE(model.irValue(), quint8(0xC8));
    QCOMPARE(model.receive(frame(0x07)), QByteArray("VC8"));

    // A silent switch hears frames but does not act on them.
    SwitchBehaviour silent;
    silent.silent = true;
    model.setBehaviour(silent);
    QCOMPARE(model.receive(frame(0x03, 1)), QByteArray());
    QCOMPARE(model.input(), 5);
    // Two frames in each of the first two calls, then 04, 05, 06, 07 and the one sent while silent
    // make nine. Setting a behaviour does not clear the record.
    QCOMPARE(model.frames().size(), 9);
}

void tst_Sim::tableWriteThenRead()
{
    SwitchModel model;
    QByteArray expected;
    QByteArray replies;
    for (int entry = 0; entry < SwitchModel::TableSize; ++entry) {
        // The values fall from 0xFF to 0xB0 and are all different, so an entry stored in the wrong
        // place shows up. Entry 0 goes to address 0x08, entry 79 to 0x57.
        const auto value = quint8(0xFF - entry);
        expected.append(char(value));
        replies += model.receive(frame(0x09, quint8(entry + 8), value));
    }
    QCOMPARE(replies, QByteArray("OK").repeated(80));
    QCOMPARE(model.table(), expected);

    // Refused addresses must not land anywhere in the table.
    model.receive(frame(0x09, 0x07, 0x11) + frame(0x09, 0x58, 0x11) + frame(0x09, 0xFF, 0x11));
    // Checked through the protocol as well as through table(): the 80 values must be as they were
    // before the three refused writes.
    QCOMPARE(model.receive(frame(0x0A)), expected + "OK");

    // A table given too short is filled up with zeros: two bytes given, 78 zeros after them, and
    // nothing left of the values written before.
    model.setTable("\x01\x02");
    QCOMPARE(model.table(), QByteArray("\x01\x02") + QByteArray(78, '\0'));
}

void tst_Sim::partialFrames_data()
{
    // Each chunk is one receive() call, and the entry at the same index in replies is what that
    // call returns. An empty reply means that no frame was complete yet.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("replies");

    const QByteArray info = frame(0x01);
    const QByteArray get = frame(0x02);
    QTest::newRow("byte by byte") << QList<QByteArray> {info.left(1), info.mid(1, 1), info.mid(2)}
                                  << QList<QByteArray> {"", "", "V1"};
    QTest::newRow("two then one") << QList<QByteArray> {info.left(2), info.mid(2)}
                                  << QList<QByteArray> {"", "V1"};
    QTest::newRow("two frames at once")
        << QList<QByteArray> {info + get} << QList<QByteArray> {"V1I0"};
    QTest::newRow("frame and a half")
        << QList<QByteArray> {info + get.left(1), get.mid(1)} << QList<QByteArray> {"V1", "I0"};
    // A 4-byte frame leaves a byte that starts the next frame.
    QTest::newRow("four byte frame")
        << QList<QByteArray> {info + "\x02", QByteArray(2, '\0')} << QList<QByteArray> {"V1", "I0"};
}

void tst_Sim::partialFrames()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, replies);

    // One model takes all chunks of a row, since the bytes of an unfinished frame have to be kept
    // from one call to the next.
    SwitchModel model;
    QList<QByteArray> answered;
    for (const QByteArray &chunk : chunks) {
        answered.append(model.receive(chunk));
    }
    QCOMPARE(answered, replies);
}

void tst_Sim::misbehaviour_data()
{
    QTest::addColumn<int>("dropBytes");
    QTest::addColumn<QByteArray>("extraBytes");
    QTest::addColumn<bool>("silent");
    // With -1 there is no limit, while 0 silences the switch from the first frame on.
    QTest::addColumn<int>("silentAfter");
    QTest::addColumn<int>("misbehaveFrom");
    QTest::addColumn<QByteArray>("replies"); // to Info, Get Input, Echo

    QTest::newRow("well behaved") << 0 << QByteArray() << false << -1 << 0
                                  << QByteArray("V1I0Echo!");
    QTest::newRow("short") << 1 << QByteArray() << false << -1 << 0 << QByteArray("VIEcho");
    // Dropping 9 bytes from replies of 2 and 5 bytes must leave them empty.
    QTest::newRow("shorter than a reply") << 9 << QByteArray() << false << -1 << 0 << QByteArray();
    QTest::newRow("long") << 0 << QByteArray("\r\n") << false << -1 << 0
                          << QByteArray("V1\r\nI0\r\nEcho!\r\n");
    QTest::newRow("silent") << 0 << QByteArray() << true << -1 << 0 << QByteArray();
    QTest::newRow("silent after 2") << 0 << QByteArray() << false << 2 << 0 << QByteArray("V1I0");
    QTest::newRow("silent after 0") << 0 << QByteArray() << false << 0 << 0 << QByteArray();
    // Frames count from 0 here: V1 and I0 come whole, and the third reply, Echo!, is the first to
    // lose its last byte.
    QTest::newRow("short from frame 2")
        << 1 << QByteArray() << false << -1 << 2 << QByteArray("V1I0Echo");
}

void tst_Sim::misbehaviour()
{
    QFETCH(int, dropBytes);
    QFETCH(QByteArray, extraBytes);
    QFETCH(bool, silent);
    QFETCH(int, silentAfter);
    QFETCH(int, misbehaveFrom);
    QFETCH(QByteArray, replies);

    SwitchModel model;
    model.receive(frame(0x06, 0x01)); // frames before setBehaviour do not count
    SwitchBehaviour behaviour;
    behaviour.dropBytes = dropBytes;
    behaviour.extraBytes = extraBytes;
    behaviour.silent = silent;
    behaviour.silentAfterFrames = silentAfter;
    behaviour.misbehaveFromFrame = misbehaveFrom;
    model.setBehaviour(behaviour);

    QCOMPARE(model.receive(frame(0x01) + frame(0x02) + frame(0x00, 0x01, 0x02)), replies);
    // The record holds the frame sent before setBehaviour() as well, so it has four entries
    // although the behaviour counts only the three after it. Frames that got no reply are in it
    // too.
    QCOMPARE(model.frames().size(), 4);
}

void tst_Sim::escapedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("plain") << "OK" << true << QByteArray("OK");
    QTest::newRow("cr lf tab") << "OK\\r\\n\\t" << true << QByteArray("OK\r\n\t");
    // The length is given because the text ends in a zero byte; without it the literal would be
    // taken to end after the K.
    QTest::newRow("hex either case") << "\\x4F\\x4b\\x00" << true << QByteArray("OK\0", 3);
    QTest::newRow("backslash") << "a\\\\b" << true << QByteArray("a\\b");
    QTest::newRow("unknown escape") << "\\q" << false << QByteArray();
    QTest::newRow("one hex digit") << "\\x4" << false << QByteArray();
    // Common number parsers take a sign and read +F as 15, so this row demands two real hex
    // digits.
    QTest::newRow("signed hex") << "\\x+F" << false << QByteArray();
    QTest::newRow("trailing backslash") << "OK\\" << false << QByteArray();
}

void tst_Sim::escapedText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);

    // Starts as the opposite of the expected result, so a decoder that does not set it fails the
    // row.
    bool ok = !valid;
    QCOMPARE(decodeEscapedText(text, &ok), bytes);
    QCOMPARE(ok, valid);
}

void tst_Sim::endpointAnswersOnPty()
{
    PtySwitch sw;
    QVERIFY2(sw.isValid(), qPrintable(sw.errorString()));

    termios settings {};
    QCOMPARE(tcgetattr(sw.slaveFd(), &settings), 0);
    // Line mode would hold a reply back until a newline came, and echo would send the switch's own
    // replies back to it as if the host had sent them.
    QCOMPARE(settings.c_lflag & (ICANON | ECHO), tcflag_t(0));
    QCOMPARE(cfgetospeed(&settings), speed_t(B9600));

    HostPort host(sw.path());
    QVERIFY(host.isOpen());
    // 0x0D and 0x0A inside the frame: a cooked terminal would translate them.
    QVERIFY(host.write(frame(0x09, 0x08, 0x0D)));
    QCOMPARE(host.read(2, ReplyTimeoutMs), QByteArray("OK"));
    // The frame is split over two writes, so the endpoint may get it in pieces and has to join
    // them.
    QVERIFY(host.write(frame(0x0A).left(1)));
    QVERIFY(host.write(frame(0x0A).mid(1)));
    // The first entry is the 0x0D written above, the other 79 are still zero.
    QCOMPARE(host.read(82, ReplyTimeoutMs), "\x0D" + QByteArray(79, '\0') + "OK");

    QVERIFY(sw.waitForFrames(2, ReplyTimeoutMs));
    QCOMPARE(sw.endpoint().received(), frame(0x09, 0x08, 0x0D) + frame(0x0A));
    // 2 bytes for the OK to the write and 82 for the table make 84.
    QCOMPARE(sw.endpoint().sent().size(), 84);

    sw.endpoint().sendUnsolicited("OK\r\n");
    QCOMPARE(host.read(4, ReplyTimeoutMs), QByteArray("OK\r\n"));
}

void tst_Sim::endpointTiming()
{
    PtySwitch sw;
    QVERIFY2(sw.isValid(), qPrintable(sw.errorString()));
    HostPort host(sw.path());
    QVERIFY(host.isOpen());

    // Timed from before the frame leaves: a busy machine only makes the
    // reply come later, never sooner.
    SwitchBehaviour late;
    late.replyDelayMs = 600;
    sw.endpoint().setBehaviour(late);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(host.write(frame(0x01)));
    QCOMPARE(host.read(2, ReplyTimeoutMs), QByteArray("V1"));
    QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));

    // Four gaps between the five bytes.
    SwitchBehaviour trickling;
    trickling.byteGapMs = 150;
    // The new behaviour replaces the old one as a whole, so the 600 ms delay no longer applies and
    // the time measured next comes from the gaps alone.
    sw.endpoint().setBehaviour(trickling);
    clock.restart();
    QVERIFY(host.write(frame(0x00, 0x01, 0x02)));
    QCOMPARE(host.read(5, ReplyTimeoutMs), QByteArray("Echo!"));
    QVERIFY2(clock.elapsed() >= 4 * 150, qPrintable(QString::number(clock.elapsed())));
}

void tst_Sim::endpointSurvivesSlaveReopen()
{
    // Without a slave descriptor held open, the master sees EIO whenever the
    // host closes the port; the switch must wait for it to come back.
    PtyPair pty;
    QString error;
    QVERIFY2(openRawPty(&pty, &error), qPrintable(error));
    // The slave that came with the pair is closed, which leaves HostPort as the only holder of
    // that side; its close is then a real hang-up for the master.
    close(pty.slave);
    pty.slave = -1;
    SwitchEndpoint endpoint(pty.master);

    for (int round = 0; round < 3; ++round) {
        {
            HostPort host(pty.slavePath);
            QVERIFY(host.isOpen());
            termios settings {};
            tcgetattr(host.fd(), &settings);
            // The host sets raw mode in each round, so the test does not rely on the settings
            // outliving the last close of the slave.
            cfmakeraw(&settings);
            tcsetattr(host.fd(), TCSANOW, &settings);
            QVERIFY(host.write(frame(0x02)));
            // Were the 03 01 of the round before still kept, the 02 sent now would complete a set
            // input frame, and the answer would be OK instead of I0.
            QCOMPARE(host.read(2, ReplyTimeoutMs), QByteArray("I0"));
            // Half a frame, then the port closes: the next frame starts afresh.
            QVERIFY(host.write(frame(0x03, 0x01).left(2)));
            // A round sends five bytes, one whole frame and two bytes of another. Waiting until
            // all have arrived makes sure that the switch holds the half frame when the port
            // closes.
            QVERIFY(QTest::qWaitFor([&] { return endpoint.received().size() == 5 * (round + 1); },
                                    ReplyTimeoutMs));
        }
        // Closed until the switch has seen it closed.
        QVERIFY(QTest::qWaitFor([&] { return endpoint.hangUps() == round + 1; }, ReplyTimeoutMs));
    }
    // One whole frame per round; the halves do not count.
    QCOMPARE(endpoint.frames().size(), 3);
    // The endpoint was given this descriptor to work on, so it is stopped before the descriptor is
    // closed.
    endpoint.stop();
    close(pty.master);
}

void tst_Sim::vanishLooksLikePulledAdapter()
{
    PtySwitch sw;
    QVERIFY2(sw.isValid(), qPrintable(sw.errorString()));
    HostPort host(sw.path());
    QVERIFY(host.isOpen());
    QVERIFY(host.write(frame(0x01)));
    QCOMPARE(host.read(2, ReplyTimeoutMs), QByteArray("V1"));

    sw.vanish();
    QVERIFY(sw.hasVanished());
    char byte;
    const ssize_t n = read(host.fd(), &byte, 1);
    // Platforms differ in what a slave read gives once the master is gone, end of file or EIO, so
    // both are accepted.
    QVERIFY(n == 0 || (n < 0 && errno == EIO));
    QVERIFY(!HostPort(sw.path()).isOpen());
    // What the switch heard before it vanished can still be asked for afterwards.
    QCOMPARE(sw.endpoint().frames().size(), 1);
}

namespace {

// Starts the program with a link in `dir`; returns the printed path.
QString startSimulator(QProcess &process, const QTemporaryDir &dir, const QStringList &options)
{
    const QString link = dir.filePath(QStringLiteral("switch"));
    // The --verbose record comes on standard error; kept apart, it cannot mix with the path line
    // on standard output.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(KORVANE_SIM_PATH),
                  QStringList {QStringLiteral("--link"), link} + options);
    if (!process.waitForStarted(ReplyTimeoutMs)) {
        return {};
    }
    // Until the line, or until it has ended without one.
    QDeadlineTimer deadline(ReplyTimeoutMs);
    // The loop needs no body, as the wait in its condition takes in the output. A wait that fails
    // ends the loop only if the process is no longer running; otherwise it goes on until a line is
    // there or the time is over.
    while (!process.canReadLine() && !deadline.hasExpired()
           && (process.waitForReadyRead(int(deadline.remainingTime()))
               || process.state() == QProcess::Running)) { }
    // Empty when no line came, which the tests take as a failed start.
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

// Waits for the simulator's record (--verbose) of `count` frames heard, and
// gives the replies it tells of: what it sends for them, no more.
bool waitForRecord(QProcess &process, int count, QList<QByteArray> *replies)
{
    QByteArray record;
    // qWaitFor runs the event loop between its checks, and that is how QProcess gets the new
    // output. If the time runs out, `replies` still holds what was found, and the caller prints
    // its size.
    return QTest::qWaitFor(
        [&] {
            record += process.readAllStandardError();
            // Output may arrive in pieces, so only text up to the last newline is looked at and an
            // unfinished line waits in `record` for its rest. Without any newline the index is -1,
            // which the max below turns into an empty text.
            const qsizetype end = record.lastIndexOf('\n');
            // The list is built anew from the whole record at each check, so a line is not counted
            // twice.
            replies->clear();
            for (const QByteArray &line : record.first(std::max<qsizetype>(end, 0)).split('\n')) {
                if (!line.startsWith("frame ")) {
                    continue;
                }
                // "(no reply)", or the reply quoted, its bytes escaped as --long takes them.
                const QByteArray reply = line.mid(line.indexOf(" -> ") + 4);
                bool ok = true;
                *replies << (reply.startsWith('"') ? decodeEscapedText(
                                 QString::fromLatin1(reply.mid(1).chopped(1)), &ok)
                                                   : QByteArray());
            }
            return replies->size() >= count;
        },
        ReplyTimeoutMs);
}

void stopSimulator(QProcess &process)
{
    // A polite request first, because the simulator takes its link away when it ends that way;
    // kill() gives it no chance to. The second wait lets the process end before its QProcess is
    // destroyed.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

} // namespace

void tst_Sim::programAnswersFrames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess process;
    const QString path = startSimulator(process, dir, {});
    QCOMPARE(path, dir.filePath("switch"));
    QVERIFY(QFileInfo(path).isSymLink());

    {
        HostPort host(path);
        QVERIFY(host.isOpen());
        QVERIFY(host.write(frame(0x03, 0x06)));
        QCOMPARE(host.read(2, ReplyTimeoutMs), QByteArray("OK"));
        QVERIFY(host.write(frame(0x0A)));
        QCOMPARE(host.read(82, ReplyTimeoutMs), QByteArray(80, '\0') + "OK");
    }
    // Korvane closes and reopens the port: the switch keeps its state.
    HostPort again(path);
    QVERIFY(again.isOpen());
    QVERIFY(again.write(frame(0x02)));
    QCOMPARE(again.read(2, ReplyTimeoutMs), QByteArray("I6"));

    process.terminate();
    QVERIFY(process.waitForFinished(ReplyTimeoutMs));
    // The simulator has to handle the request to terminate itself: a process ended by the signal
    // would be reported as CrashExit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too, to
    // catch a link that was left behind.
    QVERIFY(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink());
}

void tst_Sim::programMisbehaves_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("replies"); // to Info, then Get Input

    QTest::newRow("short") << QStringList {"--short", "1"} << QByteArray("VI");
    QTest::newRow("long") << QStringList {"--long", "\\r\\n"} << QByteArray("V1\r\nI0\r\n");
    QTest::newRow("silent") << QStringList {"--silent"} << QByteArray();
    QTest::newRow("silent after 1") << QStringList {"--silent-after", "1"} << QByteArray("V1");
    QTest::newRow("late and trickling")
        << QStringList {"--delay", "100", "--byte-gap", "50"} << QByteArray("V1I0");
}

void tst_Sim::programMisbehaves()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, replies);

    QTemporaryDir dir;
    QProcess process;
    // The record that waitForRecord() reads is written only with --verbose.
    const QString path = startSimulator(process, dir, options + QStringList {"--verbose"});
    QVERIFY2(!path.isEmpty(), process.readAllStandardError().constData());
    HostPort host(path);
    QVERIFY(host.isOpen());
    QVERIFY(host.write(frame(0x01) + frame(0x02)));
    QList<QByteArray> recorded;
    QVERIFY2(waitForRecord(process, 2, &recorded), qPrintable(QString::number(recorded.size())));
    // The record is compared before the bytes, because reading cannot prove silence: in the silent
    // row read() is asked for 0 bytes and returns at once.
    QCOMPARE(recorded.join(), replies);
    QCOMPARE(host.read(replies.size(), ReplyTimeoutMs), replies);
    stopSimulator(process);
}

void tst_Sim::programSendsEvery()
{
    QTemporaryDir dir;
    QProcess process;
    const QString path =
        startSimulator(process, dir, {"--send", "OK\\r\\n", "--send-every", "100"});
    QVERIFY(!path.isEmpty());
    HostPort host(path);
    QVERIFY(host.isOpen());
    // Held in the terminal since the start, so the first ones wait for us.
    const QByteArray bytes = host.read(12, ReplyTimeoutMs);
    QVERIFY(bytes.size() >= 12);
    // Twelve bytes are three messages of four. The simulator goes on sending, so read() may bring
    // more, and only the first twelve are compared.
    QCOMPARE(bytes.left(12), QByteArray("OK\r\n").repeated(3));
    stopSimulator(process);
}

void tst_Sim::programSendsAfterDelay()
{
    QTemporaryDir dir;
    QProcess process;
    // Timed from before the start: a busy machine only makes it later.
    QElapsedTimer clock;
    clock.start();
    const QString path = startSimulator(process, dir, {"--send", "HI", "--send-after", "700"});
    QVERIFY(!path.isEmpty());
    HostPort host(path);
    QVERIFY(host.isOpen());
    QCOMPARE(host.read(2, ReplyTimeoutMs), QByteArray("HI"));
    QVERIFY2(clock.elapsed() >= 700, qPrintable(QString::number(clock.elapsed())));
    stopSimulator(process);
}

void tst_Sim::programLinkPath_data()
{
    QTest::addColumn<QString>("existing"); // what stands at the link path before
    QTest::addColumn<bool>("starts");

    QTest::newRow("nothing") << "" << true;
    // A leftover link may be replaced, but a regular file at that path has to stop the start,
    // since it could be someone's data.
    QTest::newRow("stale symlink") << "symlink" << true;
    QTest::newRow("regular file") << "file" << false;
}

void tst_Sim::programLinkPath()
{
    QFETCH(QString, existing);
    QFETCH(bool, starts);

    QTemporaryDir dir;
    const QString link = dir.filePath("switch");
    if (existing == "symlink") {
        // The target is not created, so the link dangles from the outset, like one whose terminal
        // is gone.
        QVERIFY(QFile::link(dir.filePath("gone"), link));
    } else if (existing == "file") {
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }

    QProcess process;
    const QString path = startSimulator(process, dir, {});
    if (starts) {
        QCOMPARE(path, link);
        QVERIFY(HostPort(path).isOpen());
        stopSimulator(process);
        QVERIFY(!QFileInfo(link).isSymLink());
    } else {
        // waitForFinished() gives false for a process that has already ended, so the state is
        // asked first.
        QVERIFY(process.state() == QProcess::NotRunning || process.waitForFinished(ReplyTimeoutMs));
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(path.isEmpty());
        QFile file(link);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }
}

void tst_Sim::watcherRecordsAndClosesMessageBox()
{
    ModalWatcher watcher;
    // The call returns only when the box is closed, so the watcher has to exist before it. Nothing
    // is queued here, yet the box is closed, and its single button gives Ok.
    QCOMPARE(QMessageBox::information(nullptr, "Information", "Done"), QMessageBox::Ok);

    QCOMPARE(watcher.seen().size(), 1);
    const SeenModal seen = watcher.seen().constFirst();
    QCOMPARE(seen.className, QString("QMessageBox"));
    QCOMPARE(seen.title, QString("Information"));
    QCOMPARE(seen.text, QString("Done"));
    QCOMPARE(seen.icon, int(QMessageBox::Information));
    QVERIFY(!seen.topmost);

    // Built by hand, as the static functions offer no way to set a window flag before the box is
    // shown.
    QMessageBox topmost(QMessageBox::Critical, "Error", "Receive error!", QMessageBox::Ok);
    topmost.setWindowFlag(Qt::WindowStaysOnTopHint);
    topmost.exec();
    QCOMPARE(watcher.seen().size(), 2);
    QVERIFY(watcher.seen().at(1).topmost);
    QCOMPARE(watcher.seen().at(1).icon, int(QMessageBox::Critical));
}

void tst_Sim::watcherEntersText()
{
    ModalWatcher watcher;
    // Queued before the dialog opens, because getText() blocks until it is closed.
    watcher.answerNext(ModalWatcher::enterText(" 200 "));
    QString entered;
    watcher.onShown = [&](QWidget *widget) {
        // A field limit applies to typed text as it would to a user.
        widget->findChild<QLineEdit *>()->setMaxLength(3);
    };
    bool ok = false;
    entered = QInputDialog::getText(nullptr, "Enter IR Value", QString(), QLineEdit::Normal,
                                    QString(), &ok);
    QVERIFY(ok);
    // Of " 200 " the limit of 3 leaves a space, 2 and 0. This also proves that onShown runs before
    // the queued answer is entered.
    QCOMPARE(entered, QString(" 20"));
    QCOMPARE(watcher.seen().constFirst().title, QString("Enter IR Value"));
    QCOMPARE(watcher.pendingAnswers(), 0);

    watcher.onShown = nullptr;
    QInputDialog::getText(nullptr, "Enter IR Value", QString(), QLineEdit::Normal, QString(), &ok);
    QVERIFY(!ok); // nothing queued: rejected
}

void tst_Sim::watcherAnswersEachShowing()
{
    ModalWatcher watcher;
    QDialog dialog;
    dialog.setWindowTitle("Remote control");
    auto *store = new QPushButton("Store Data", &dialog);
    // The answer queued below finds the button by this object name, not by its label.
    store->setObjectName("BitBtn1");
    (new QVBoxLayout(&dialog))->addWidget(store);
    connect(store, &QPushButton::clicked, &dialog,
            [&] { QMessageBox::critical(&dialog, "Error", "Invalid value 3:! (0..255)"); });

    // Answers go to the modal windows in the order they come up: the dialog,
    // the box over it, then the dialog again once it is on top again.
    watcher.answerNext(ModalWatcher::clickButton("BitBtn1"));
    watcher.answerNext(ModalWatcher::accept());
    watcher.answerNext(ModalWatcher::accept());
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    // The same dialog shown again is a new showing.
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));

    QStringList titles;
    for (const SeenModal &seen : watcher.seen()) {
        titles << seen.title;
    }
    // The dialog takes two answers in its first showing, the click and the accept, but is recorded
    // once: coming back on top after the box is no new showing. The third entry is the second
    // exec().
    QCOMPARE(titles, (QStringList {"Remote control", "Error", "Remote control"}));
    QCOMPARE(watcher.seen().at(1).text, QString("Invalid value 3:! (0..255)"));
}

void tst_Sim::watcherChoosesFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("table.rem");
    QFile file(path);
    // The dialog is set to ExistingFile, which accepts only a file that is there, so an empty one
    // is made first.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    ModalWatcher watcher;
    watcher.answerNext(ModalWatcher::chooseFile(path));
    QFileDialog dialog(nullptr, "Open", dir.path(), "*.rem;;*.*");
    // Qt's own dialog is made of widgets that can be filled in from within the process; a platform
    // dialog is not.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.selectedFiles(), QStringList {path});
}

// The watcher tests show real widgets and cleanup() asks QApplication for its windows, so the
// guiless main would not do.
QTEST_MAIN(tst_Sim)
#include "tst_sim.moc"
