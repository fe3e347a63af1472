// korvane-mqtt as a real process against Debian's mosquitto and the switch on
// a pseudo-terminal, watched by a client of the test's own: discovery and
// availability, every command's frame and answer, bad input, a silent switch,
// a lost port and a lost broker, a flood, security and how it ends.

#include "child_memory.h"
#include "mosquitto_broker.h"
#include "mqtt_watcher.h"
#include "pty_switch.h"
#include "ser2net_server.h"
#include "wait_bounds.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The bridge, with its standard error kept for the test to read.
class BridgeProcess
{
public:
    // Starts the bridge at once, but returns as soon as the process runs, not when it is
    // connected. Tests wait for its topics or its log before they rely on it. A start that fails
    // is not reported here; it shows in the first such wait.
    BridgeProcess(const QStringList &arguments, const QProcessEnvironment &environment)
    {
        // Merged so that log() gets standard output and standard error through one read, in one
        // text. Channel mode and environment both have to be set before start().
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(KORVANE_MQTT_PATH), arguments);
        m_process.waitForStarted(5000);
    }
    ~BridgeProcess()
    {
        // Asks first and kills last: terminate() gives the bridge up to 10 s to shut down by its
        // own path. After kill() the second wait collects the process, so that QProcess is not
        // destroyed with a child still running.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }
    BridgeProcess(const BridgeProcess &) = delete;
    BridgeProcess &operator=(const BridgeProcess &) = delete;

    // readAll() takes the bytes out of QProcess, so they are added to m_log and the whole text
    // since the start is returned. This lets a test poll log() in a wait and still print the full
    // log when the wait fails.
    QString log()
    {
        m_log += QString::fromLocal8Bit(m_process.readAll());
        return m_log;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_log;
};

// The test's environment without the two variables through which a password could reach the bridge
// from the developer's shell or a service manager. brokerSecurity() puts KORVANE_MQTT_PASSWORD
// back for the row that tests it.
QProcessEnvironment cleanEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("KORVANE_MQTT_PASSWORD"));
    environment.remove(QStringLiteral("CREDENTIALS_DIRECTORY"));
    // The flood's memory check measures the bridge.
    return MeasuredChildEnvironment(environment);
}

// Broken JSON, or JSON that is no object, gives an empty object. Its fields then read as empty
// strings, so a bad or absent payload fails in the caller's comparison and needs no check of its
// own.
QJsonObject jsonOf(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// Resident memory of a process, read from its status file under /proc. Returns -1 when the file
// cannot be opened, as after the process has gone, or has no VmRSS line.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // A line such as "VmRSS:   12345 kB" loses its six-character label, is trimmed to
            // "12345 kB" and split at the blank, which leaves 12345.
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return -1;
}

const int ConfigCount = 10; // select, six buttons, number, two sensors

} // namespace

// Qt Test runs the slots in the order they are declared, and the first ones, up to
// floodAnsweredOnceInOrder(), share one broker, switch, bridge and watcher. They therefore clear
// the watcher's messages before they publish, and the switch's history where they count frames.
// The later bridge tests start a bridge and a switch of their own under another base topic, so
// that their messages stay out of each other's way.
class tst_Mqtt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void discoveryAndAvailability();
    void commandReachesSwitch_data();
    void commandReachesSwitch();
    void badPayloadRefused_data();
    void badPayloadRefused();
    void silentSwitchChangesNoState();
    void unsolicitedBytesPublished();
    void floodAnsweredOnceInOrder();
    void retainedCommandNotReplayed();
    void portLostAndBack_data();
    void portLostAndBack();
    void brokerSecurity_data();
    void brokerSecurity();
    void stopFinishesCommandAndSaysOffline();
    void settingsFileUnderFlags_data();
    void settingsFileUnderFlags();
    void badArguments_data();
    void badArguments();
    void serviceUnitVerifies();

private:
    // A bridge for the switch on port, topics under korvane/<id>.
    std::unique_ptr<BridgeProcess>
    startBridge(const QString &id, const QString &port, const MosquittoBroker &broker,
                const QStringList &extra = {},
                const QProcessEnvironment &environment = cleanEnvironment());
    // A symbolic link in the test's folder that leads to the terminal, so
    // that a switch replaced by a new one keeps its port name.
    QString linkTo(const QString &name, const PtySwitch &pty);
    // Waits until the bridge is online (and so subscribed) and holds its port.
    bool waitUntilReady(MqttWatcher &watcher, const QString &base, int timeoutMs = StartTimeoutMs);
    // Publishes and waits for the answer on reply or error; true for a reply.
    bool waitForAnswer(MqttWatcher &watcher, const QString &base, int timeoutMs = 15000);

    // Members are destroyed in reverse order of declaration: the watcher goes first, then the
    // bridge is stopped while its switch, the broker and this folder still exist. Keep the order
    // when adding one.
    QTemporaryDir m_dir;
    QString m_config; // an empty settings file: nothing of the developer's own
    MosquittoBroker m_broker;
    std::unique_ptr<PtySwitch> m_pty;
    std::unique_ptr<BridgeProcess> m_bridge;
    std::unique_ptr<MqttWatcher> m_watcher;
    // Has to fit the id "t" that initTestCase() gives the bridge; discoveryAndAvailability()
    // expects the same id as "korvane_t".
    const QString m_base = QStringLiteral("korvane/t");
};

std::unique_ptr<BridgeProcess> tst_Mqtt::startBridge(const QString &id, const QString &port,
                                                     const MosquittoBroker &broker,
                                                     const QStringList &extra,
                                                     const QProcessEnvironment &environment)
{
    // The extra flags come after the fixed ones. Passing the empty settings file in every call
    // keeps a test from depending on the settings of whoever runs it.
    return std::make_unique<BridgeProcess>(
        QStringList {QStringLiteral("--port"), port, QStringLiteral("--broker"), broker.url(),
                     QStringLiteral("--id"), id, QStringLiteral("--config"), m_config}
            + extra,
        environment);
}

QString tst_Mqtt::linkTo(const QString &name, const PtySwitch &pty)
{
    const QString link = m_dir.filePath(name);
    // QFile::link() does not replace an existing file, so an older link of that name has to go
    // first. portLostAndBack() depends on this when it points "lost" at its second terminal.
    QFile::remove(link);
    QFile::link(pty.path(), link);
    return link;
}

bool tst_Mqtt::waitUntilReady(MqttWatcher &watcher, const QString &base, int timeoutMs)
{
    // Looks at the latest payload of both topics, so a port that was open and is now lost does not
    // count. The watcher must be subscribed below base, and must not be cleared between the
    // bridge's start and this call, or the states it had already received are gone.
    return QTest::qWaitFor(
        [&] {
            return watcher.last(base + QStringLiteral("/status")) == "online"
                && watcher.last(base + QStringLiteral("/port")) == "open";
        },
        timeoutMs);
}

// Ends at the first message on either topic, whichever comes first. The watcher has to be cleared
// before the command is published, or an earlier answer ends the wait at once. False means an
// error or a time-out, so tests that expect a refusal go on to check the error's text, which is
// empty after a time-out.
bool tst_Mqtt::waitForAnswer(MqttWatcher &watcher, const QString &base, int timeoutMs)
{
    const QString reply = base + QStringLiteral("/reply");
    const QString error = base + QStringLiteral("/error");
    // A time-out is no reply either, and the error the caller then misses says so.
    return QTest::qWaitFor(
               [&] {
                   return !watcher.messagesOn(reply).isEmpty()
                       || !watcher.messagesOn(error).isEmpty();
               },
               timeoutMs)
        && !watcher.messagesOn(reply).isEmpty();
}

// Sets up what the first tests share. If a check fails here, Qt Test skips the test functions, so
// none of them has to test the pointers.
void tst_Mqtt::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_config = m_dir.filePath(QStringLiteral("empty.ini"));
    // Opened and closed just to create the file: a settings file that is named but missing makes
    // the bridge exit with status 2, as badArguments() checks.
    QFile config(m_config);
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.close();
    VERIFY_BROKER(m_broker);
    m_pty = std::make_unique<PtySwitch>();
    VERIFY_PTY(*m_pty);
    m_watcher = std::make_unique<MqttWatcher>();
    // Subscribed before the bridge starts, so that the watcher sees the first announcement from
    // its beginning.
    VERIFY_WATCHER(*m_watcher, m_broker, QStringList({"homeassistant/#", m_base + "/#"}));
    m_bridge = startBridge(QStringLiteral("t"), linkTo(QStringLiteral("switch"), *m_pty), m_broker);
    QVERIFY2(waitUntilReady(*m_watcher, m_base), qPrintable(m_bridge->log()));
}

// Runs one check three times: after the bridge's start, after Home Assistant's birth message and
// after a restart of the broker. Each time it starts from an empty list of messages, so the bridge
// has to publish everything anew.
void tst_Mqtt::discoveryAndAvailability()
{
    // Used for the failure text alone: topic and first 20 bytes of each recorded message, which
    // shows what was announced and what is absent.
    const auto announcedTopics = [&] {
        QString topics;
        for (const MqttWatcher::Message &m : m_watcher->messages()) {
            topics += QStringLiteral("\n%1 %2").arg(m.topic, QString::fromUtf8(m.payload.left(20)));
        }
        return topics;
    };
    const auto checkAnnounced = [&]() {
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         int configs = 0;
                         for (const MqttWatcher::Message &m : m_watcher->messages()) {
                             // The comparison adds 1 for a topic that ends in /config and 0 for
                             // another.
                             configs += m.topic.endsWith(QLatin1String("/config"));
                         }
                         // At least, not exactly, ConfigCount: the wait just has to know that
                         // enough came. The exact number is checked below through the unique IDs.
                         // Status and port belong to the condition because they too must be sent
                         // again after a clear().
                         return configs >= ConfigCount
                             && m_watcher->last(m_base + "/status") == "online"
                             && m_watcher->last(m_base + "/port") == "open";
                     },
                     20000),
                 qPrintable(m_bridge->log() + announcedTopics()));
        // An ID seen before fails the test, so two entities that share one, or an entity announced
        // twice within the recorded messages, are both caught.
        QSet<QString> uniqueIds;
        for (const MqttWatcher::Message &m : m_watcher->messages()) {
            if (!m.topic.endsWith(QLatin1String("/config"))) {
                continue;
            }
            const QStringList levels = m.topic.split(QLatin1Char('/'));
            // The topic has five levels, such as homeassistant/select/korvane_t/<object>/config.
            // The size is compared first because the levels are then read by index.
            QCOMPARE(levels.size(), 5);
            QCOMPARE(levels[0], QStringLiteral("homeassistant"));
            QCOMPARE(levels[2], QStringLiteral("korvane_t"));
            const QString component = levels[1];
            QJsonParseError error;
            const QJsonObject config = QJsonDocument::fromJson(m.payload, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(m.payload));
            const QString uniqueId = config[QStringLiteral("unique_id")].toString();
            QVERIFY2(!uniqueId.isEmpty() && !uniqueIds.contains(uniqueId), qPrintable(m.payload));
            uniqueIds << uniqueId;
            QCOMPARE(config["device"]["identifiers"].toArray(), QJsonArray({"korvane_t"}));
            QCOMPARE(config["origin"]["name"].toString(), QStringLiteral("korvane-mqtt"));
            QCOMPARE(config["availability_mode"].toString(), QStringLiteral("all"));
            // A set, so the order of the entries does not matter. With the mode "all", Home
            // Assistant shows an entity as available when both topics say so: a running bridge
            // with a lost port is not enough.
            QSet<QString> availability;
            for (const QJsonValue &entry : config["availability"].toArray()) {
                availability << entry["topic"].toString();
            }
            QCOMPARE(availability, QSet<QString>({m_base + "/status", m_base + "/port"}));
            if (component == QLatin1String("select")) {
                QCOMPARE(config["command_topic"].toString(), m_base + "/input/set");
                QCOMPARE(config["state_topic"].toString(), m_base + "/input");
                // These are the spellings that input/set accepts and that come back on the state
                // topic, so a changed option text also changes the rows of
                // commandReachesSwitch_data() and badPayloadRefused_data().
                QCOMPARE(config["options"].toArray(),
                         QJsonArray({"Input 0", "Input 1", "Input 2", "Input 3", "Input 4",
                                     "Input 5", "Input 6", "Input 7"}));
            } else if (component == QLatin1String("button")) {
                QCOMPARE(config["command_topic"].toString(), m_base + "/command");
                QVERIFY(!config["payload_press"].toString().isEmpty());
            } else if (component == QLatin1String("number")) {
                QCOMPARE(config["command_topic"].toString(), m_base + "/ir-value/set");
                // The default of -1 matters: without it an absent "min" would read as 0 and pass.
                // An absent "max" reads as 0 and fails against 255 anyway.
                QCOMPARE(config["min"].toInt(-1), 0);
                QCOMPARE(config["max"].toInt(), 255);
            } else {
                // Whatever is not a select, button or number has to be a sensor, so a new kind of
                // entity fails here until it gets a branch of its own.
                QCOMPARE(component, QStringLiteral("sensor"));
                QVERIFY(config["state_topic"].toString().startsWith(m_base + "/"));
            }
        }
        QCOMPARE(uniqueIds.size(), ConfigCount);
    };

    checkAnnounced();
    // A failed check inside the lambda returns from the lambda alone. Without this test the
    // function would go on with the next step and report failures that follow from the first.
    if (QTest::currentTestFailed()) {
        return;
    }
    // Home Assistant's birth message asks for the discovery again.
    m_watcher->clear();
    QVERIFY(m_watcher->publish(QStringLiteral("homeassistant/status"), "online"));
    checkAnnounced();
    if (QTest::currentTestFailed()) {
        return;
    }

    // A broker that dies and comes back, without the retained messages it
    // held: the bridge connects again and announces everything again.
    m_watcher.reset();
    // The old watcher is gone before the broker is, and a new one is made after the restart, so
    // nothing recorded earlier can satisfy the check. The bridge is not restarted: it still has
    // the URL from its command line, under which the broker must come back.
    m_broker.kill();
    VERIFY_BROKER(m_broker);
    m_watcher = std::make_unique<MqttWatcher>();
    VERIFY_WATCHER(*m_watcher, m_broker, QStringList({"homeassistant/#", m_base + "/#"}));
    checkAnnounced();
    // Shows that the bridge went through its waiting and retrying. log() holds everything since
    // the start, so the line is found although the connection stands again by now.
    QVERIFY(m_bridge->log().contains(QLatin1String("next try in")));
}

// A row holds the topic below the base, the payload, the frame in hex, the command as the reply
// names it, and the state topic with its expected value. An empty state topic means that no state
// is checked, not that none may be published.
void tst_Mqtt::commandReachesSwitch_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("stateTopic");
    QTest::addColumn<QByteArray>("state");

    // The frames are those the window's "Switch" menu sends.
    QTest::newRow("echo") << "command" << QByteArray("echo") << QByteArray("000102") << "echo"
                          << "" << QByteArray();
    QTest::newRow("info") << "command" << QByteArray("info") << QByteArray("010000") << "info"
                          << "" << QByteArray();
    QTest::newRow("get-input") << "command" << QByteArray("get-input") << QByteArray("020000")
                               << "get-input"
                               << "" << QByteArray();
    QTest::newRow("input 0 by name")
        << "command" << QByteArray("input 0") << QByteArray("030000") << "input 0"
        << "input" << QByteArray("Input 0");
    // The select sends its option text, the reply names the command in its own form, "input 7",
    // and the state repeats the option. The 7 is the middle byte of the frame 03 07 00.
    QTest::newRow("Input 7 from the select")
        << "input/set" << QByteArray("Input 7") << QByteArray("030700") << "input 7"
        << "input" << QByteArray("Input 7");
    QTest::newRow("ir-detect-enable")
        << "command" << QByteArray("ir-detect-enable") << QByteArray("040000") << "ir-detect-enable"
        << "" << QByteArray();
    QTest::newRow("ir-detect-disable") << "command" << QByteArray("ir-detect-disable")
                                       << QByteArray("050000") << "ir-detect-disable"
                                       << "" << QByteArray();
    // 200 is 0xC8, which gives the frame 06 C8 00; reply and state carry the value in decimal.
    QTest::newRow("ir-set 200 by name")
        << "command" << QByteArray("ir-set 200") << QByteArray("06c800") << "ir-set 200"
        << "ir-value" << QByteArray("200");
    QTest::newRow("255 from the number")
        << "ir-value/set" << QByteArray("255") << QByteArray("06ff00") << "ir-set 255"
        << "ir-value" << QByteArray("255");
    // Hexadecimal is accepted on input but not echoed: 0x25 is 37, so the frame holds the byte 25
    // while reply and state say 37.
    QTest::newRow("0x25 from the number")
        << "ir-value/set" << QByteArray("0x25") << QByteArray("062500") << "ir-set 37"
        << "ir-value" << QByteArray("37");
    QTest::newRow("ir-get") << "command" << QByteArray("ir-get") << QByteArray("070000") << "ir-get"
                            << "" << QByteArray();
    // The line end must be dropped before the command is looked up, and must not come back in the
    // reply.
    QTest::newRow("a line end from mosquitto_pub -s")
        << "command" << QByteArray("info\n") << QByteArray("010000") << "info"
        << "" << QByteArray();
    QTest::newRow("JSON with an id")
        << "command" << QByteArray(R"({"command": "input 2", "id": "kitchen-1"})")
        << QByteArray("030200") << "input 2"
        << "input" << QByteArray("Input 2");
}

void tst_Mqtt::commandReachesSwitch()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);
    QFETCH(QString, command);
    QFETCH(QString, stateTopic);
    QFETCH(QByteArray, state);

    // Both records are emptied first, so that the frame and the answer found below belong to this
    // row.
    m_pty->endpoint().clearHistory();
    m_watcher->clear();
    QVERIFY(m_watcher->publish(m_base + "/" + topic, payload));
    QVERIFY2(waitForAnswer(*m_watcher, m_base), m_watcher->last(m_base + "/error").constData());
    // The whole list is compared, so a frame sent twice, or an extra one beside the right one,
    // fails as well.
    QCOMPARE(m_pty->endpoint().frames(), QList<QByteArray>({QByteArray::fromHex(frame)}));

    const QJsonObject reply = jsonOf(m_watcher->last(m_base + "/reply"));
    QCOMPARE(reply["command"].toString(), command);
    QVERIFY(!reply["reply"].toString().isEmpty());
    QVERIFY(!reply["time"].toString().isEmpty());
    if (payload.contains("kitchen-1")) {
        QCOMPARE(reply["id"].toString(), QStringLiteral("kitchen-1"));
    }
    if (!stateTopic.isEmpty()) {
        // The state is a message of its own and may arrive after the reply that ended the wait
        // above, so it gets its own wait.
        QVERIFY(m_watcher->waitForCount(m_base + "/" + stateTopic, 1));
        QCOMPARE(m_watcher->last(m_base + "/" + stateTopic), state);
    }
}

// The last column is a piece of the expected error text, not the whole of it. The rows cover the
// select, the number and the command topic, since each has its own form of valid input.
void tst_Mqtt::badPayloadRefused_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown option") << "input/set" << QByteArray("Input 8") << "unknown option";
    // The same text is a valid command on the command topic, but the select's topic takes its
    // options exactly as announced, with a capital I.
    QTest::newRow("option in other case")
        << "input/set" << QByteArray("input 3") << "unknown option";
    QTest::newRow("unknown command") << "command" << QByteArray("reboot") << "unknown command";
    QTest::newRow("input out of range") << "command" << QByteArray("input 8") << "0 to 7";
    QTest::newRow("a value for a button") << "command" << QByteArray("info 3") << "no value";
    QTest::newRow("IR value 256") << "ir-value/set" << QByteArray("256") << "0 to 255";
    QTest::newRow("IR value -1") << "ir-value/set" << QByteArray("-1") << "0 to 255";
    QTest::newRow("IR value 12a") << "command" << QByteArray("ir-set 12a") << "0 to 255";
    // 1 << 20 is 1048576 bytes. The payload also tests the bound on the command text that the
    // refusal repeats.
    QTest::newRow("1 MB") << "command" << QByteArray(1 << 20, 'i') << "refused unread";
    // 0xC3 opens a two-byte sequence, and 0x28, an opening bracket, cannot continue it.
    QTest::newRow("invalid UTF-8") << "command" << QByteArray("inf\xC3\x28") << "not UTF-8";
    // The literal is split because a hex escape takes in every hex digit that follows: written as
    // one, \x01 and the f of "fo" would become the single character 0x1F.
    QTest::newRow("a control character inside") << "command"
                                                << QByteArray("in\x01"
                                                              "fo")
                                                << "not UTF-8";
    QTest::newRow("broken JSON") << "command" << QByteArray("{\"command\": ") << "JSON object";
    QTest::newRow("JSON without a command")
        << "command" << QByteArray(R"({"id": 5})") << "no \"command\"";
}

void tst_Mqtt::badPayloadRefused()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFETCH(QString, error);

    m_pty->endpoint().clearHistory();
    m_watcher->clear();
    QVERIFY(m_watcher->publish(m_base + "/" + topic, payload));
    // False here could also be a time-out. The check of the error text below tells the two apart,
    // since without a message that text is empty and contains nothing expected.
    QVERIFY(!waitForAnswer(*m_watcher, m_base));
    const QJsonObject refusal = jsonOf(m_watcher->last(m_base + "/error"));
    QVERIFY2(refusal["error"].toString().contains(error), qPrintable(refusal["error"].toString()));
    // The refusal may quote the command, but cut short: the 1 MB payload must not come back in
    // full.
    QVERIFY(refusal["command"].toString().size() < 100);

    // Then a good command, after which the switch must have heard it alone.
    m_watcher->clear();
    QVERIFY(m_watcher->publish(m_base + "/command", "info"));
    QVERIFY(waitForAnswer(*m_watcher, m_base));
    // The switch's history was cleared before the bad payload and not since, so a frame sent for
    // it would stand here beside that of "info".
    QCOMPARE(m_pty->endpoint().frames(), QList<QByteArray>({QByteArray::fromHex("010000")}));
}

// First sets a known input with an answering switch, then sends another to a silent one. The state
// topic must stay quiet for the second, since the bridge has no answer that confirms the change.
void tst_Mqtt::silentSwitchChangesNoState()
{
    m_watcher->clear();
    QVERIFY(m_watcher->publish(m_base + "/input/set", "Input 2"));
    QVERIFY(waitForAnswer(*m_watcher, m_base));
    QVERIFY(m_watcher->waitForCount(m_base + "/input", 1));

    SwitchBehaviour silent;
    silent.silent = true;
    m_pty->endpoint().setBehaviour(silent);
    m_watcher->clear();
    QElapsedTimer clock;
    // Started before publishing, so the measured time includes the way through the broker and can
    // only be longer than the bridge's own time-out.
    clock.start();
    QVERIFY(m_watcher->publish(m_base + "/input/set", "Input 5"));
    QVERIFY(!waitForAnswer(*m_watcher, m_base));
    // The reply time-out runs 2 s from the frame.
    QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
    const QJsonObject error = jsonOf(m_watcher->last(m_base + "/error"));
    QCOMPARE(error["error"].toString(), QStringLiteral("Receive error!"));
    QCOMPARE(error["command"].toString(), QStringLiteral("input 5"));
    // The switch is shared with the tests that follow, which need it to answer again.
    m_pty->endpoint().setBehaviour(SwitchBehaviour());
    // Another answered command proves the state had its chance to change.
    QVERIFY(m_watcher->publish(m_base + "/command", "info"));
    // Waits for a reply alone. waitForAnswer() would return at once, because the error for "input
    // 5" is still in the watcher's list. The list is kept on purpose: the next line has to cover
    // the whole time since that command.
    QVERIFY(QTest::qWaitFor([&] { return !m_watcher->messagesOn(m_base + "/reply").isEmpty(); }));
    QVERIFY(m_watcher->messagesOn(m_base + "/input").isEmpty());
}

void tst_Mqtt::unsolicitedBytesPublished()
{
    m_watcher->clear();
    // No command is under way, so the bridge has to find these bytes by its own reading of the
    // port. All four are expected in one message, with the line end shown by name and not in hex.
    m_pty->endpoint().sendUnsolicited(QByteArray("OK\r\n"));
    QVERIFY(m_watcher->waitForCount(m_base + "/unsolicited", 1));
    // In hex, as the window's poll logs it.
    QCOMPARE(jsonOf(m_watcher->last(m_base + "/unsolicited"))["bytes"].toString(),
             QStringLiteral("0x4F 0x4B <CR><LF>"));
}

// Sends 1000 commands much faster than the switch can answer. Each must get one answer, either a
// reply or a refusal because the queue is full, and those that run must reach the switch in the
// order sent.
void tst_Mqtt::floodAnsweredOnceInOrder()
{
    const int count = 1000;
    const qint64 before = residentKiB(m_bridge->pid());
    m_pty->endpoint().clearHistory();
    m_watcher->clear();
    for (int i = 0; i < count; ++i) {
        // The id is the running number and the value is that number modulo 256, so a frame can
        // later be matched to its command: number 300 sends "ir-set 44" with the id "300".
        const QByteArray command = "{\"command\": \"ir-set " + QByteArray::number(i % 256)
            + "\", \"id\": \"" + QByteArray::number(i) + "\"}";
        QVERIFY(m_watcher->publish(m_base + "/command", command));
    }
    const auto answers = [&] {
        return m_watcher->messagesOn(m_base + "/reply").size()
            + m_watcher->messagesOn(m_base + "/error").size();
    };
    // Ends when enough answers are there; the five minutes are a limit for slow machines, not an
    // expected duration.
    QVERIFY2(QTest::qWaitFor([&] { return answers() >= count; }, 300000),
             qPrintable(QString::number(answers())));
    // One command more, answered after everything before it: an answer
    // given twice would have come by its reply.
    QVERIFY(m_watcher->publish(m_base + "/command", R"({"command": "info", "id": "last"})"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return jsonOf(m_watcher->last(m_base + "/reply"))["id"].toString()
                == QLatin1String("last");
        },
        15000));
    // 1001 answers in all. Together with the 1000 different ids counted below, this proves that no
    // command was answered twice and none was left out.
    QCOMPARE(answers(), count + 1);

    // answered takes the ids of replies and errors, replied those of replies alone, both in order
    // of arrival.
    QList<int> answered;
    QList<int> replied;
    for (const MqttWatcher::Message &m : m_watcher->messages()) {
        const QJsonObject answer = jsonOf(m.payload);
        if (answer["id"].toString() == QLatin1String("last")) {
            continue;
        }
        if (m.topic == m_base + "/reply") {
            replied << answer["id"].toString().toInt();
        } else if (m.topic == m_base + "/error") {
            // The only refusal here: the queue is full.
            QVERIFY2(answer["error"].toString().contains(QLatin1String("waiting already")),
                     m.payload.constData());
        } else {
            // The watcher's subscription covers the whole base topic, so its list also holds the
            // commands it published itself, which carry the same ids, and the state messages.
            // Counting these would hide an unanswered command.
            continue;
        }
        answered << answer["id"].toString().toInt();
    }
    QCOMPARE(QSet<int>(answered.begin(), answered.end()).size(), count);
    // The queue was full, then ran to its end.
    QVERIFY2(replied.size() > 100, qPrintable(QString::number(replied.size())));
    // The ids were given in rising order, so sorted replies mean that the queue kept its order
    // even with refused commands in between.
    QVERIFY(std::is_sorted(replied.begin(), replied.end()));
    const QList<QByteArray> frames = m_pty->endpoint().frames();
    // One frame for each replied command and one for the final "info": a refused command must not
    // have reached the switch. The loop below also relies on this size for its index.
    QCOMPARE(frames.size(), replied.size() + 1);
    QCOMPARE(frames.last(), QByteArray::fromHex("010000"));
    for (int i = 0; i < replied.size(); ++i) {
        // The middle byte of frame i must be the value of the i-th replied command: id 300 gives
        // 44, or 0x2C. The casts matter from 128 on, where a signed char would be negative.
        QCOMPARE(quint8(frames[i][1]), quint8(replied[i] % 256));
    }
    const qint64 after = residentKiB(m_bridge->pid());
    qInfo("resident memory %lld KiB before, %lld KiB after; %d of %d commands run", before, after,
          int(replied.size()), count);
    // A few pages for the allocator's caches (more under AddressSanitizer),
    // nothing for the commands refused.
    QVERIFY2(after - before < 8192, qPrintable(QString::number(after - before)));
}

void tst_Mqtt::retainedCommandNotReplayed()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    const QString base = QStringLiteral("korvane/r");
    MqttWatcher watcher;
    VERIFY_WATCHER(watcher, m_broker, QStringList({base + "/#"}));
    // Published with the retain flag while no bridge serves this base topic, so the broker keeps
    // it and hands it over once the bridge subscribes.
    QVERIFY(watcher.publish(base + "/command", "input 4", true));
    // The watcher gets its own message back from the broker, which proves that the broker had it
    // before the bridge starts.
    QVERIFY(watcher.waitForCount(base + "/command", 1));

    const auto bridge = startBridge(QStringLiteral("r"), pty.path(), m_broker);
    // Waits for the refusal itself and not for the ready state, since the retained command may
    // arrive as soon as the bridge has subscribed.
    QVERIFY2(watcher.waitForCount(base + "/error", 1, StartTimeoutMs), qPrintable(bridge->log()));
    const QJsonObject error = jsonOf(watcher.last(base + "/error"));
    QVERIFY2(error["error"].toString().contains(QLatin1String("retained")),
             qPrintable(error["error"].toString()));
    QCOMPARE(error["command"].toString(), QStringLiteral("input 4"));
    // The refusal alone would not do: an old command that still moved the switch at each start is
    // what this test guards against.
    QVERIFY(pty.endpoint().frames().isEmpty());

    // Deleted from the broker (before the error was published): a newcomer
    // gets no retained command. The broker hands the retained ones over on
    // subscribing, so a message the newcomer sends itself comes after them.
    MqttWatcher newcomer;
    // Lies outside the bridge's base topic, so the bridge has nothing to do with it. Once the
    // probe is back, a retained command would have been in the list already.
    const QString probe = QStringLiteral("korvane-test/probe");
    VERIFY_WATCHER(newcomer, m_broker, QStringList({base + "/command", probe}));
    QVERIFY(newcomer.publish(probe, "after"));
    QVERIFY(newcomer.waitForCount(probe, 1, 15000));
    QVERIFY(newcomer.messagesOn(base + "/command").isEmpty());
}

void tst_Mqtt::portLostAndBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("local") << "local";
    QTest::newRow("socket") << "socket";
}

// Takes the port away from a running bridge and gives it back, once as a terminal behind a link
// and once as a network serial server. The same bridge process has to report the loss, refuse
// commands meanwhile and recover by itself.
void tst_Mqtt::portLostAndBack()
{
    QFETCH(QString, kind);
    auto pty = std::make_unique<PtySwitch>();
    VERIFY_PTY(*pty);
    std::unique_ptr<Ser2NetServer> server;
    // The link gives the local port a fixed name. In the "socket" row the name is replaced by the
    // server's URL, and the terminal is reached through the server.
    QString port = linkTo(QStringLiteral("lost"), *pty);
    if (kind == QLatin1String("socket")) {
        server = std::make_unique<Ser2NetServer>(pty->path(), QStringLiteral("9600n82"));
        VERIFY_SER2NET(*server);
        port = server->socketUrl();
    }
    const QString base = QStringLiteral("korvane/lost");
    MqttWatcher watcher;
    VERIFY_WATCHER(watcher, m_broker, QStringList({base + "/#"}));
    const auto bridge = startBridge(QStringLiteral("lost"), port, m_broker);
    QVERIFY2(waitUntilReady(watcher, base), qPrintable(bridge->log()));

    // The adapter pulled, or the serial server gone: the one-second poll
    // notices, and the entities go unavailable.
    if (server) {
        server->kill();
    } else {
        pty->vanish();
    }
    QVERIFY2(QTest::qWaitFor([&] { return watcher.last(base + "/port") == "lost"; }, 15000),
             qPrintable(bridge->log()));
    // Also drops the old port states, so the "open" awaited further down can only be a new one.
    watcher.clear();
    QVERIFY(watcher.publish(base + "/command", "info"));
    // The command must be refused while the port is away, not kept and run when it returns.
    QVERIFY(!waitForAnswer(watcher, base, 30000));
    QVERIFY2(jsonOf(watcher.last(base + "/error"))["error"].toString().contains(
                 QLatin1String("not open")),
             watcher.last(base + "/error").constData());

    if (server) {
        VERIFY_SER2NET(*server);
    } else {
        // The new terminal may have another path than the old one, so the link is set again. The
        // bridge keeps opening the same name and finds the new switch behind it.
        pty = std::make_unique<PtySwitch>();
        VERIFY_PTY(*pty);
        linkTo(QStringLiteral("lost"), *pty);
    }
    QVERIFY2(QTest::qWaitFor([&] { return watcher.last(base + "/port") == "open"; }, 60000),
             qPrintable(bridge->log()));
    watcher.clear();
    QVERIFY(watcher.publish(base + "/command", "info"));
    QVERIFY2(waitForAnswer(watcher, base), watcher.last(base + "/error").constData());
    // The recovery has to come from the process started above; nothing here starts it again.
    QVERIFY(bridge->running());
}

void tst_Mqtt::brokerSecurity_data()
{
    using Security = MosquittoBroker::Security;
    // The enumeration travels as an int, a type that test columns know without any registration,
    // and is cast back in the test.
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("credentials"); // file, environment, wrong
    QTest::addColumn<bool>("accepted");

    QTest::newRow("password from a file") << int(Security::Password) << "file" << true;
    QTest::newRow("password from the environment")
        << int(Security::Password) << "environment" << true;
    QTest::newRow("wrong password") << int(Security::Password) << "wrong" << false;
    QTest::newRow("TLS") << int(Security::Tls) << "" << true;
    QTest::newRow("TLS with a client certificate")
        << int(Security::TlsClientCertificate) << "" << true;
    QTest::newRow("TLS without the client certificate asked for")
        << int(Security::TlsClientCertificate) << "no certificate" << false;
}

void tst_Mqtt::brokerSecurity()
{
    using Security = MosquittoBroker::Security;
    QFETCH(int, security);
    QFETCH(QString, credentials);
    QFETCH(bool, accepted);

    // A broker for each row, since the kind of security is fixed when it is constructed. The
    // shared broker and bridge are not touched.
    MosquittoBroker broker {Security(security)};
    VERIFY_BROKER(broker);
    PtySwitch pty;
    VERIFY_PTY(pty);
    const QString base = QStringLiteral("korvane/s");
    MqttWatcher watcher;
    // The watcher takes the right credentials from the broker object whatever the row says, so it
    // can also observe that a refused bridge publishes nothing.
    VERIFY_WATCHER(watcher, broker, QStringList({base + "/#"}));

    QStringList extra;
    QProcessEnvironment environment = cleanEnvironment();
    if (Security(security) == Security::Password) {
        extra << QStringLiteral("--username") << MosquittoBroker::user();
        const QString wrong = m_dir.filePath(QStringLiteral("wrong-password"));
        QFile file(wrong);
        // Written for every password row but passed to the bridge in the "wrong" row alone. The
        // password ends with a line end, as in a file made with an editor.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("guess\n") > 0);
        file.close();
        // No --password-file in this row, so a successful login shows that the password came from
        // the environment.
        if (credentials == QLatin1String("environment")) {
            environment.insert(QStringLiteral("KORVANE_MQTT_PASSWORD"),
                               MosquittoBroker::password());
        } else {
            extra << QStringLiteral("--password-file")
                  << (credentials == QLatin1String("wrong") ? wrong : broker.passwordFile());
        }
    } else {
        extra << QStringLiteral("--ca-file") << broker.caFile();
        // Certificate and key are given together or not at all. In the "no certificate" row the
        // bridge still gets the CA file, so it can check the broker but has nothing to show for
        // itself.
        if (Security(security) == Security::TlsClientCertificate
            && credentials != QLatin1String("no certificate")) {
            extra << QStringLiteral("--cert-file") << broker.clientCertFile()
                  << QStringLiteral("--key-file") << broker.clientKeyFile();
        }
    }
    const auto bridge = startBridge(QStringLiteral("s"), pty.path(), broker, extra, environment);
    if (!accepted) {
        // Refused, and tried again later: never an end.
        QVERIFY2(QTest::qWaitFor([&] { return bridge->log().contains("next try in"); }, 15000),
                 qPrintable(bridge->log()));
        QVERIFY(bridge->running());
        // A bridge that was turned away must not have announced itself, not even for a moment.
        QVERIFY(watcher.messagesOn(base + "/status").isEmpty());
        return;
    }
    QVERIFY2(QTest::qWaitFor([&] { return watcher.last(base + "/status") == "online"; }, 15000),
             qPrintable(bridge->log()));
    QVERIFY(watcher.publish(base + "/command", "info"));
    QVERIFY2(waitForAnswer(watcher, base), watcher.last(base + "/error").constData());
    // log() covers everything since the start, so the password must not appear in any message,
    // login included.
    QVERIFY(!bridge->log().contains(MosquittoBroker::password()));
}

void tst_Mqtt::stopFinishesCommandAndSaysOffline()
{
    PtySwitch pty;
    VERIFY_PTY(pty);
    SwitchBehaviour slow;
    // A reply that takes a second leaves time to stop the bridge between the frame and its answer.
    slow.replyDelayMs = 1000;
    pty.endpoint().setBehaviour(slow);
    const QString base = QStringLiteral("korvane/stop");
    MqttWatcher watcher;
    VERIFY_WATCHER(watcher, m_broker, QStringList({base + "/#"}));
    const auto bridge = startBridge(QStringLiteral("stop"), pty.path(), m_broker);
    QVERIFY2(waitUntilReady(watcher, base), qPrintable(bridge->log()));

    QVERIFY(watcher.publish(base + "/command", "info"));
    QVERIFY(watcher.publish(base + "/command", "echo"));
    // At this point "info" has reached the switch and "echo" still has to wait for its answer.
    // Stopping earlier could catch the bridge with no command in flight.
    QVERIFY(pty.waitForFrames(1, 15000));
    bridge->process().terminate();
    QVERIFY(bridge->process().waitForFinished(15000));
    // A process that dies of the signal counts as a crash in QProcess, so NormalExit shows that
    // the bridge handled the request and ended by itself.
    QCOMPARE(bridge->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(bridge->process().exitCode(), 0);

    // Two messages, because the watcher was not cleared: "online" from the start and "offline"
    // from the end.
    QVERIFY(watcher.waitForCount(base + "/status", 2));
    QCOMPARE(watcher.last(base + "/status"), QByteArray("offline"));
    // The command in flight was answered, the waiting one refused, and the
    // switch heard nothing more.
    QCOMPARE(jsonOf(watcher.last(base + "/reply"))["command"].toString(), QStringLiteral("info"));
    QCOMPARE(jsonOf(watcher.last(base + "/error"))["command"].toString(), QStringLiteral("echo"));
    QCOMPARE(pty.endpoint().frames().size(), 1);
}

// The second row gives the same setting in both places, and the flag has to win.
void tst_Mqtt::settingsFileUnderFlags_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("base");

    QTest::newRow("the file alone") << QStringList() << "house/switch";
    QTest::newRow("a flag over the file")
        << QStringList {"--base-topic", "flagged/switch"} << "flagged/switch";
}

void tst_Mqtt::settingsFileUnderFlags()
{
    QFETCH(QStringList, flags);
    QFETCH(QString, base);

    PtySwitch pty;
    VERIFY_PTY(pty);
    const QString path = m_dir.filePath(QStringLiteral("korvane.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Port and broker stand in the file alone, so the bridge works only if it reads both sections.
    // The lines differ in blanks and quotes on purpose of coverage: all three forms have to be
    // understood. Opening the file for writing empties it, so the second row gets the path of its
    // own terminal.
    file.write("[init]\nport=" + pty.path().toLocal8Bit() + "\n[MQTT]\nbroker = "
               + m_broker.url().toUtf8() + "\nbase_topic=\"house/switch\"\n");
    file.close();
    MqttWatcher watcher;
    VERIFY_WATCHER(watcher, m_broker, QStringList({base + "/#"}));
    // Built directly, since startBridge() would add port, broker and id flags and the empty
    // settings file.
    BridgeProcess bridge(QStringList {QStringLiteral("--config"), path} + flags,
                         cleanEnvironment());
    // The watcher is subscribed below the expected base topic alone, so a bridge that chose the
    // other one would never look ready.
    QVERIFY2(waitUntilReady(watcher, base), qPrintable(bridge.log()));
    QVERIFY(watcher.publish(base + "/command", "info"));
    QVERIFY(waitForAnswer(watcher, base));
}

// Each row gives the arguments, the exit status and a piece of the output: status 0 for help and
// version, 2 for anything refused.
void tst_Mqtt::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");

    QTest::newRow("--help") << QStringList {"--help"} << 0 << "--password-file";
    QTest::newRow("--version") << QStringList {"--version"} << 0 << "korvane-mqtt 1.0";
    // The password is refused in both spellings, as a separate argument here and with an equals
    // sign in the next row.
    QTest::newRow("a password on the command line")
        << QStringList {"--password", "secret"} << 2 << "never taken from the command line";
    QTest::newRow("--password=") << QStringList {"--password=secret"} << 2 << "ps shows it";
    QTest::newRow("an unknown argument") << QStringList {"--colour"} << 2 << "unknown argument";
    QTest::newRow("a flag without its value") << QStringList {"--broker"} << 2 << "needs a value";
    QTest::newRow("another scheme")
        << QStringList {"--broker", "http://localhost"} << 2 << "mqtt://HOST";
    QTest::newRow("a port beyond 65535")
        << QStringList {"--broker", "mqtt://localhost:70000"} << 2 << "1 to 65535";
    QTest::newRow("a keep-alive too short")
        << QStringList {"--keepalive", "1"} << 2 << "keep-alive";
    // /dev/null exists and can be read, so the refusal is about the scheme: no --broker is given,
    // and the default has to count as plain MQTT.
    QTest::newRow("TLS files for plain MQTT")
        << QStringList {"--ca-file", "/dev/null"} << 2 << "mqtts://";
    QTest::newRow("a missing CA file")
        << QStringList {"--broker", "mqtts://127.0.0.1:1", "--ca-file", "/nonexistent/ca.crt"} << 2
        << "TLS files";
    QTest::newRow("a missing password file")
        << QStringList {"--username", "u", "--password-file", "/nonexistent/password"} << 2
        << "cannot be read";
    // The file does not exist either, but the expected text is about the user name, so that check
    // has to come before the file is read.
    QTest::newRow("a password file without a user")
        << QStringList {"--password-file", "/nonexistent/password"} << 2 << "needs a user name";
    QTest::newRow("a wildcard in the base topic")
        << QStringList {"--base-topic", "home/#"} << 2 << "base topic";
    QTest::newRow("a missing settings file")
        << QStringList {"--config", "/nonexistent.ini"} << 2 << "no readable file";
}

void tst_Mqtt::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(cleanEnvironment());
    process.start(QStringLiteral(KORVANE_MQTT_PATH), arguments);
    // The bridge has to end by itself. One that took the arguments and went on trying to connect
    // would fail here by the time-out, so the checks must come before the first connection.
    QVERIFY(process.waitForFinished(StartTimeoutMs));
    const QString text = QString::fromLocal8Bit(process.readAll());
    QCOMPARE(process.exitCode(), status);
    QVERIFY2(text.contains(output), qPrintable(text));
}

// The package's unit, with the bridge where this build put it.
void tst_Mqtt::serviceUnitVerifies()
{
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty()) {
        QSKIP("systemd-analyze is missing (Debian package systemd)");
    }
    QFile source(QStringLiteral(KORVANE_MQTT_UNIT));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray unit = source.readAll();
    // replace() does nothing and reports nothing when the text is not found. This check makes a
    // changed ExecStart line fail here, and not later with a puzzling message about the installed
    // path.
    QVERIFY(unit.contains("ExecStart=/usr/bin/korvane-mqtt "));
    // systemd-analyze checks that the program in ExecStart exists, and the package's path need not
    // exist on the build machine. The path macro has to be a string literal, since it is joined to
    // its neighbours at compile time.
    unit.replace("ExecStart=/usr/bin/korvane-mqtt ", "ExecStart=" KORVANE_MQTT_PATH " ");
    // The copy keeps the suffix .service, from which systemd-analyze learns the type of the unit.
    QFile copy(m_dir.filePath(QStringLiteral("korvane-mqtt.service")));
    QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(unit) == unit.size());
    // Closing writes out what QFile still buffers, before another process reads the file.
    copy.close();

    QProcess verify;
    verify.setProcessChannelMode(QProcess::MergedChannels);
    // The manual page is the package's, not yet installed here.
    verify.start(QStringLiteral("systemd-analyze"),
                 {QStringLiteral("verify"), QStringLiteral("--man=no"), copy.fileName()});
    QVERIFY(verify.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(verify.readAll());
    QCOMPARE(verify.exitCode(), 0);
    // Unknown keys and bad values are only warned about.
    QVERIFY2(output.trimmed().isEmpty(), qPrintable(output));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_Mqtt)
#include "tst_mqtt.moc"
