// The single commands of the "Switch" menu, driven through the real menu
// actions and their shortcut keys against the device model on a pty, and
// with the pty behind ser2net over rfc2217:// and socket://.

#include "form_parts.h"
#include "link_fixture.h"
#include "main_window.h"
#include "modal_watcher.h"
#include "pty_switch.h"
#include "render.h"
#include "ser2net_server.h"
#include "str_to_int.h"
#include "switch_command.h"

#include <QAction>
#include <QInputDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// QtTest calls init() and cleanup() around every test function and around each data row, so each
// row starts with a new device model, a new window, an open port and an empty log. What carries
// over between rows is the settings folder, whose contents init() writes again.
class tst_Commands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void singleCommands_data();
    void singleCommands();
    void infoAnsweredWithThreeBytes();
    void strToInt_data();
    void strToInt();
    void inputCommand_data();
    void inputCommand();
    void irValueSetAccepted_data();
    void irValueSetAccepted();
    void irValueSetRefused_data();
    void irValueSetRefused();
    void irValueSetCancelled();
    void closedPortIsOpenedFirst();
    void menuThroughNetworkAsLocal_data();
    void menuThroughNetworkAsLocal();

private:
    // The newest line comes first: after a successful command [0] is the "R: " line with the reply
    // and [1] the "S: " line with the frame, and older lines such as "Port opened" follow.
    QStringList log() const { return LogLines(*form); }
    // The switch hears frames in the order they were sent: once a later
    // command's frame is in, an earlier one would have been too.
    void verifyNothingSentBefore(const char *command, const QByteArray &frame);

    // Destruction runs in reverse order of declaration, so the window goes before the pty it has
    // open, and the folder goes last.
    QTemporaryDir dir;
    std::unique_ptr<PtySwitch> pty;
    std::unique_ptr<MainWindow> form;
};

void tst_Commands::init()
{
    // The pty has to exist before the window is built, because its path is written into the
    // settings the window is given.
    pty = std::make_unique<PtySwitch>();
    VERIFY_PTY(*pty);
    form = std::make_unique<MainWindow>(WriteSettingsForPort(dir.path(), pty->path()));
    form->show();
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // The first activation opens the port.
    QTRY_COMPARE(LogText(*form), QStringLiteral("Port opened"));
    QVERIFY(form->Link().PortOpen());
    // Tests count log lines exactly, so the "Port opened" line must not be left among theirs.
    ClearLog(*form);
}

void tst_Commands::verifyNothingSentBefore(const char *command, const QByteArray &frame)
{
    Choose(*form, command);
    // The whole frame history is compared, not just its last entry, so a stray earlier frame would
    // make the list too long. This relies on the fresh history that init() leaves: a caller that
    // has already sent something cannot use this check.
    QCOMPARE(pty->endpoint().frames(), QList<QByteArray> {frame});
}

void tst_Commands::cleanup()
{
    // The window is released first because it still has the port open on the pty. The order is the
    // same after a failed test, since cleanup() runs then too.
    form.reset();
    pty.reset();
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_Commands::singleCommands_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<QByteArray>("frame");
    // Length of the full reply in bytes. singleCommands() compares it with what the model sent,
    // then cuts the reply by one.
    QTest::addColumn<int>("expected");
    // The frames contain zero bytes, which would end a plain string literal early, so they are
    // written as hex digits.
    const auto hex = [](const char *bytes) { return QByteArray::fromHex(bytes); };
    QTest::newRow("Echo") << "posli1" << QKeySequence("Ctrl+E") << hex("000102") << 5;
    QTest::newRow("Info") << "Info1" << QKeySequence("Ctrl+I") << hex("010000") << 2;
    QTest::newRow("Get Input") << "GetStatus1" << QKeySequence("Ctrl+G") << hex("020000") << 2;
    // The input number decides all the columns that vary. For n = 2 the action is "Input21", the
    // shortcut Ctrl+Alt+C and the frame 03 02 00.
    for (int n = 0; n < 8; ++n) {
        const QByteArray name = "Input " + QByteArray::number(n);
        QByteArray frame = hex("030000");
        frame[1] = char(n);
        QTest::newRow(name.constData())
            << QStringLiteral("Input%1").arg(n) + QLatin1Char('1')
            << QKeySequence(QStringLiteral("Ctrl+Alt+%1").arg(QChar('A' + n))) << frame << 2;
    }
    // An empty key sequence says that the action has no shortcut; singleCommands() checks that and
    // triggers the action directly instead.
    QTest::newRow("IR Detect Enable")
        << "IRValueDetectEnable1" << QKeySequence() << hex("040000") << 2;
    QTest::newRow("IR Detect Disable")
        << "IRValueDetectDisable1" << QKeySequence() << hex("050000") << 2;
    QTest::newRow("IR Value Get") << "IRValueGet1" << QKeySequence() << hex("070000") << 3;
}

// Each command once answered in full, once one byte short: the second shows
// that the command waits for exactly its reply length.
void tst_Commands::singleCommands()
{
    QFETCH(QString, component);
    QFETCH(QKeySequence, shortcut);
    QFETCH(QByteArray, frame);
    QFETCH(int, expected);
    QAction *action = form->findChild<QAction *>(component);
    QVERIFY(action);
    QCOMPARE(action->shortcut(), shortcut);
    // The shortcut is preferred where there is one, so that the key binding is tested along with
    // the action. The keys go to the window, which init() has made active.
    const auto choose = [&] {
        if (shortcut.isEmpty()) {
            action->trigger();
        } else {
            QTest::keySequence(form.get(), shortcut);
        }
    };

    choose();
    // The checks follow without waiting, so they also require that choosing a command returns only
    // when its exchange is over.
    QCOMPARE(pty->endpoint().frames(), QList<QByteArray> {frame});
    QCOMPARE(pty->endpoint().sent().size(), expected);
    QCOMPARE(log().size(), 2);
    QVERIFY(log()[0].startsWith(QLatin1String("R: ")));

    // With Echo, for example, 4 of the 5 bytes now arrive. A command that settled for fewer bytes
    // than its full reply would log an "R: " line here instead of the error.
    SwitchBehaviour shortReply;
    shortReply.dropBytes = 1;
    pty->endpoint().setBehaviour(shortReply);
    choose();
    // The history still holds the frame of the first run, so 2 means that the second run sent
    // exactly one more.
    QCOMPARE(pty->endpoint().frames().size(), 2);
    QCOMPARE(log()[0], QStringLiteral("Receive error!"));
}

// The counterpart to the short reply: a byte beyond the usual two is neither an error nor dropped.
// The log line must end in the extra "!", which shows that the reply is logged whole.
void tst_Commands::infoAnsweredWithThreeBytes()
{
    SwitchBehaviour longReply;
    longReply.extraBytes = "!";
    pty->endpoint().setBehaviour(longReply);
    Choose(*form, "Info1");
    QCOMPARE(log().size(), 2);
    QCOMPARE(pty->endpoint().sent().size(), 3);
    QVERIFY(log()[0].startsWith(QLatin1String("R: ")) && log()[0].endsWith(QLatin1Char('!')));
}

void tst_Commands::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "200" << true << 200;
    QTest::newRow("plus") << "+5" << true << 5;
    QTest::newRow("minus") << "-1" << true << -1;
    QTest::newRow("leading zeros are decimal") << "010" << true << 10;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // The literal 2147483648 does not fit an int, and the minus sign would be applied only
    // afterwards, hence the subtraction.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("$ff") << "$ff" << true << 255;
    QTest::newRow("0xFF") << "0xFF" << true << 255;
    QTest::newRow("0X1f") << "0X1f" << true << 31;
    QTest::newRow("xff") << "xff" << true << 255;
    QTest::newRow("Xff") << "Xff" << true << 255;
    // Hex digits give the 32-bit pattern, so eight of them can yield a negative number, while the
    // decimal 2147483648 is refused as out of range. Leading zeros do not count towards the eight:
    // $000000001 has nine digits and is still 1.
    QTest::newRow("$FFFFFFFF") << "$FFFFFFFF" << true << -1;
    QTest::newRow("$80000000") << "$80000000" << true << int(-2147483647 - 1);
    QTest::newRow("hex leading zeros") << "$000000001" << true << 1;
    // From here on the value column is a filler, as strToInt() does not look at it when the text
    // is invalid.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("blank inside") << "1 2" << false << 0;
    // StrToInt() does no trimming. The menu prompt accepts " 7 " all the same, so the blanks have
    // to be removed before the text gets there.
    QTest::newRow("leading blank") << " 1" << false << 0;
    QTest::newRow("trailing letter") << "12a" << false << 0;
    QTest::newRow("sign before hex") << "-$5" << false << 0;
    QTest::newRow("plus before hex") << "+0x5" << false << 0;
    QTest::newRow("beyond max") << "2147483648" << false << 0;
    QTest::newRow("beyond min") << "-2147483649" << false << 0;
    QTest::newRow("nine hex digits") << "$100000000" << false << 0;
    QTest::newRow("prefix only 0x") << "0x" << false << 0;
    QTest::newRow("prefix only $") << "$" << false << 0;
    QTest::newRow("hex without prefix") << "ff" << false << 0;
    QTest::newRow("bad hex digit") << "0x1g" << false << 0;
    // Unicode counts these characters as digits, so a check that is not limited to ASCII would let
    // them through.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0661") << false << 0;
    QTest::newRow("full-width digit") << QString::fromUtf8("\uFF11") << false << 0;
}

void tst_Commands::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<std::int32_t> value = StrToInt(text.toStdString());
    // Checked before the value is read, because dereferencing an empty optional is undefined.
    QCOMPARE(value.has_value(), valid);
    if (valid) {
        QTEST(int(*value), "value");
    }
}

void tst_Commands::inputCommand_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("frame"); // empty: no command
    // The length is given because the second byte may be zero. The command holds two bytes,
    // whereas the switch hears three: 03 07 here is 03 07 00 in singleCommands().
    QTest::newRow("0") << 0 << QByteArray("\x03\x00", 2);
    QTest::newRow("7") << 7 << QByteArray("\x03\x07", 2);
    QTest::newRow("-1") << -1 << QByteArray();
    QTest::newRow("8, the next command's slot") << 8 << QByteArray();
}

void tst_Commands::inputCommand()
{
    QFETCH(int, n);
    QFETCH(QByteArray, frame);
    const std::optional<SwitchCommand> command = InputCommand(n);
    QCOMPARE(command.has_value(), !frame.isEmpty());
    if (command) {
        const Frame &bytes = FrameOf(*command).frame;
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())),
                 frame);
    }
}

// Any 32-bit integer is accepted and its low byte is sent: 300 is 0x12C and goes out as 0x2C, 256
// as 0x00 and -1 as 0xFF. Blanks and control characters around the number are ignored.
void tst_Commands::irValueSetAccepted_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("byte");
    QTest::newRow("200") << "200" << 0xC8;
    QTest::newRow("blanks around 7") << " 7 " << 0x07;
    QTest::newRow("tab and CR around") << "\t9\r" << 0x09;
    QTest::newRow("+5") << "+5" << 0x05;
    QTest::newRow("$ff") << "$ff" << 0xFF;
    QTest::newRow("0xFF") << "0xFF" << 0xFF;
    QTest::newRow("xff") << "xff" << 0xFF;
    QTest::newRow("-1") << "-1" << 0xFF;
    QTest::newRow("256") << "256" << 0x00;
    QTest::newRow("300") << "300" << 0x2C;
    QTest::newRow("0x123") << "0x123" << 0x23;
    QTest::newRow("010") << "010" << 0x0A;
    QTest::newRow("2147483647") << "2147483647" << 0xFF;
    QTest::newRow("-2147483648") << "-2147483648" << 0x00;
    QTest::newRow("$FFFFFFFF") << "$FFFFFFFF" << 0xFF;
    QTest::newRow("$80000000") << "$80000000" << 0x00;
}

void tst_Commands::irValueSetAccepted()
{
    QFETCH(QString, entry);
    QFETCH(int, byte);
    ModalWatcher boxes;
    // Differs from the empty text expected below, so the comparison also fails if no input dialog
    // was ever shown.
    QString fieldAtStart = QStringLiteral("unset");
    boxes.onShown = [&fieldAtStart](QWidget *prompt) {
        if (auto *input = qobject_cast<QInputDialog *>(prompt)) {
            fieldAtStart = input->textValue();
        }
    };
    // The answer is queued before the command is chosen, because the prompt is shown and answered
    // while Choose() is still running.
    boxes.answerNext(ModalWatcher::enterText(entry));

    Choose(*form, "IRValueSet1");

    QCOMPARE(boxes.seen().size(), 1);
    QCOMPARE(boxes.seen()[0].title, QStringLiteral("Enter IR Value"));
    QCOMPARE(boxes.seen()[0].text, QString());
    QCOMPARE(fieldAtStart, QString());
    const QByteArray frame {"\x06", 1};
    // The value is the middle byte and a zero ends the frame, so the entry "300" gives 06 2C 00.
    QCOMPARE(pty->endpoint().frames(), QList<QByteArray> {frame + char(byte) + '\0'});
    QCOMPARE(log().size(), 2);
    QCOMPARE(log()[1], QStringLiteral("S: ") + HexListOf(frame + char(byte) + '\0'));
    QVERIFY(log()[0].startsWith(QLatin1String("R: ")));
}

// The message quotes the text after the outer blanks are removed: blanks alone are reported as '',
// and " 1 2 " as '1 2' with the inner blank kept.
void tst_Commands::irValueSetRefused_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "'' is not a valid integer value.";
    QTest::newRow("blanks only") << "   "
                                 << "'' is not a valid integer value.";
    QTest::newRow("12a") << "12a"
                         << "'12a' is not a valid integer value.";
    QTest::newRow("blank inside") << " 1 2 "
                                  << "'1 2' is not a valid integer value.";
    QTest::newRow("-$5") << "-$5"
                         << "'-$5' is not a valid integer value.";
    QTest::newRow("2147483648") << "2147483648"
                                << "'2147483648' is not a valid integer value.";
    QTest::newRow("$100000000") << "$100000000"
                                << "'$100000000' is not a valid integer value.";
    QTest::newRow("0x") << "0x"
                        << "'0x' is not a valid integer value.";
}

void tst_Commands::irValueSetRefused()
{
    QFETCH(QString, entry);
    QFETCH(QString, message);
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::enterText(entry));

    Choose(*form, "IRValueSet1");

    // The prompt itself is the first box and the error message the second.
    QCOMPARE(boxes.seen().size(), 2);
    QCOMPARE(boxes.seen()[1].title, QStringLiteral("<Korvane>"));
    QCOMPARE(boxes.seen()[1].text, message);
    QCOMPARE(boxes.seen()[1].icon, int(QMessageBox::Critical));
    QVERIFY(LogText(*form).isEmpty());
    // An empty log alone would not show that the line stayed quiet, so a later command is sent and
    // has to be the first frame the switch hears.
    verifyNothingSentBefore("Info1", QByteArray::fromHex("010000"));
}

void tst_Commands::irValueSetCancelled()
{
    ModalWatcher boxes;
    boxes.answerNext(ModalWatcher::reject());
    Choose(*form, "IRValueSet1");
    // A single box sets cancelling apart from confirming an empty entry, which brings up the error
    // message as a second one.
    QCOMPARE(boxes.seen().size(), 1);
    QVERIFY(LogText(*form).isEmpty());
    verifyNothingSentBefore("Info1", QByteArray::fromHex("010000"));
}

void tst_Commands::closedPortIsOpenedFirst()
{
    Choose(*form, "Close1");
    QVERIFY(!form->Link().PortOpen());
    ClearLog(*form);
    Choose(*form, "GetStatus1");
    // Read from the end, the log gives the order of events: the port is opened, the frame is sent,
    // the reply arrives. The command is carried out after the opening and need not be chosen
    // again.
    QCOMPARE(log().size(), 3);
    QCOMPARE(log()[1], QStringLiteral("S: 0x02 0x00 0x00 "));
    QCOMPARE(log()[2], QStringLiteral("Port opened"));
}

void tst_Commands::menuThroughNetworkAsLocal_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("rfc2217") << QStringLiteral("rfc2217");
    QTest::newRow("socket") << QStringLiteral("socket");
}

// Every command of the menu, first on the local port, then through the
// server: the switch hears the same frames and the log shows the same lines.
void tst_Commands::menuThroughNetworkAsLocal()
{
    QFETCH(QString, scheme);
    // The inputs first, so that both runs find the switch in the same state.
    const auto chooseAll = [this] {
        // Log and frame history are emptied at the start of each run, so that the two results hold
        // nothing but the run's own entries and can be compared whole.
        ClearLog(*form);
        pty->endpoint().clearHistory();
        for (const char *command :
             {"Input01", "Input11", "Input21", "Input31", "Input41", "Input51", "Input61",
              "Input71", "GetStatus1", "posli1", "Info1", "IRValueDetectEnable1",
              "IRValueDetectDisable1", "IRValueGet1"}) {
            Choose(*form, command);
        }
        return std::make_pair(log(), pty->endpoint().frames());
    };
    const auto local = chooseAll();
    // Two runs that failed in the same way would compare equal, so the local one must be free of
    // errors before it can serve as the reference.
    QVERIFY(!local.first.contains(QStringLiteral("Receive error!")));

    // "Open COM port" gives the pty up before it connects, so that ser2net
    // can take it.
    Ser2NetServer server(pty->path());
    VERIFY_SER2NET(server);
    // The running window learns of the URL through the settings alone, so "Open1" has to read them
    // again for the network run to take place.
    WriteSettingsForPort(dir.path(), server.url(scheme));
    Choose(*form, "Open1");
    QCOMPARE(log().first(), QStringLiteral("Port opened"));
    const auto network = chooseAll();

    QCOMPARE(network.second, local.second);
    QCOMPARE(network.first, local.first);
}

// The class is declared in a .cpp file, so its moc output has to be included here, after the
// declaration.
QTEST_MAIN(tst_Commands)
#include "tst_commands.moc"
