// The Telnet layer of rfc2217:// without a server: what the client answers
// to a server's negotiation, data kept apart from commands however the bytes
// are split, 0xFF escaped both ways, and which port names are network ones.

#include "network_error.h"
#include "port_address.h"
#include "telnet_client.h"

#include <QtTest>

using serial::TelnetClient;

namespace {

// Copies the bytes, so the result stays valid after the client's buffer is gone.
QByteArray toBytes(const TelnetClient::Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// What the client made of a server's bytes, summed over all pieces: data for the program, and the
// reply that would go back to the server.
struct Received
{
    QByteArray data;
    QByteArray reply;
};

// Feeds the bytes in pieces of the given size (0: all at once).
Received feed(TelnetClient &client, const QByteArray &bytes, int piece = 0)
{
    TelnetClient::Bytes data;
    TelnetClient::Bytes reply;
    // With piece 0 the step is the whole length. Empty input would make the step 0, but then the
    // loop body does not run.
    const int step = piece > 0 ? piece : int(bytes.size());
    for (int i = 0; i < bytes.size(); i += step) {
        // mid() clips the last piece: 22 bytes in pieces of 7 come as 7, 7, 7 and 1.
        const QByteArray part = bytes.mid(i, step);
        // The same two buffers go into every call, so receive() has to append to them. A command
        // cut by a piece's end has to be remembered inside the client.
        client.receive(reinterpret_cast<const std::uint8_t *>(part.constData()),
                       std::size_t(part.size()), data, reply);
    }
    return {toBytes(data), toBytes(reply)};
}

} // namespace

class tst_Telnet : public QObject
{
    Q_OBJECT

private slots:
    void opensWithBinarySgaAndPortControl();
    void serverCommands_data();
    void serverCommands();
    void splitAnywhereGivesTheSame_data();
    void splitAnywhereGivesTheSame();
    void escapesIacInDataAndCommandValues();
    void endlessSubNegotiationBreaksTheLayer_data();
    void endlessSubNegotiationBreaksTheLayer();
    void portNames_data();
    void portNames();
};

void tst_Telnet::opensWithBinarySgaAndPortControl()
{
    TelnetClient client;
    // In Telnet's terms: WILL 00, WILL 03, WILL 2C, then DO 00 and DO 03. Port control (2C) is
    // only offered for our side, so there is no DO 2C.
    QCOMPARE(toBytes(client.start()), QByteArray::fromHex("FFFB00FFFB03FFFB2CFFFD00FFFD03"));
}

void tst_Telnet::serverCommands_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("reply");
    // Whether port control counts as agreed afterwards. Only a DO 2C from the server brings that
    // about, so rows without one expect false.
    QTest::addColumn<bool>("agreed");

    // ser2net 4's greeting, which also offers to echo.
    QTest::newRow("ser2net greeting")
        << QByteArray::fromHex("FFFB03FFFD03FFFB01FFFE01FFFD00FFFB00FFFD2C") << QByteArray()
        << QByteArray::fromHex("FFFE01") << true;
    // DO 18 is answered with WONT 18. An option the client does not know is refused, not ignored.
    QTest::newRow("unknown option asked of us")
        << QByteArray::fromHex("FFFD18") << QByteArray() << QByteArray::fromHex("FFFC18") << false;
    QTest::newRow("port control refused")
        << QByteArray::fromHex("FFFE2C") << QByteArray() << QByteArray() << false;
    // The first DO 00 only confirms the offer made by start() and gets no answer. DONT 00 changes
    // the state and gets WONT 00, and the second DO 00 changes it back and gets WILL 00.
    QTest::newRow("binary dropped, then asked again")
        << QByteArray::fromHex("FFFD00FFFE00FFFD00") << QByteArray()
        << QByteArray::fromHex("FFFC00FFFB00") << false;
    // Answering a confirmation could make both sides confirm each other forever, so only a change
    // of state is answered.
    QTest::newRow("repeated agreement is not answered")
        << QByteArray::fromHex("FFFD2CFFFD2CFFFB03FFFB03") << QByteArray() << QByteArray() << true;
    // F1 and F9 are commands of two bytes. If an option byte were expected after them, the 42 or
    // 43 that follows would be swallowed.
    QTest::newRow("NOP and GA between data")
        << QByteArray::fromHex("41FFF142FFF943") << QByteArray("ABC") << QByteArray() << false;
    QTest::newRow("doubled IAC is one 0xFF")
        << QByteArray::fromHex("FFFF00FFFF") << QByteArray::fromHex("FF00FF") << QByteArray()
        << false;
    // The second notice has the value FF, sent as FFFF, directly before the closing FFF0. Pairing
    // the bytes wrongly would miss the end and lose the B.
    QTest::newRow("line and modem state notices")
        << QByteArray::fromHex("41FFFA2C6A60FFF0FFFA2C6BFFFFFFF042") << QByteArray("AB")
        << QByteArray() << false;
}

void tst_Telnet::serverCommands()
{
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, reply);
    QFETCH(bool, agreed);

    TelnetClient client;
    // Needed before the server's bytes: the expected replies are those of a client that has
    // already made its offers. This is why DO 00 and WILL 03 draw no answer.
    client.start();
    const Received received = feed(client, server);
    QCOMPARE(received.data.toHex(), data.toHex());
    QCOMPARE(received.reply.toHex(), reply.toHex());
    QCOMPARE(client.portControlAgreed(), agreed);
    // Only the row that consists of DONT 2C may count as a refusal. The others, even those without
    // an agreement, leave the question open.
    QCOMPARE(client.portControlRefused(), server == QByteArray::fromHex("FFFE2C"));
}

void tst_Telnet::splitAnywhereGivesTheSame_data()
{
    QTest::addColumn<int>("piece");
    // The sizes put the cuts in different places. Pieces of 2 part the first FFFF, pieces of 7
    // part the last one and also separate 2C from the 65 after it, and pieces of 1 part
    // everything.
    for (const int piece : {1, 2, 3, 5, 7}) {
        QTest::addRow("pieces of %d", piece) << piece;
    }
}

void tst_Telnet::splitAnywhereGivesTheSame()
{
    QFETCH(int, piece);

    // The answer to SET-BAUDRATE 65535: its value holds an escaped 0xFF.
    const QByteArray server = QByteArray::fromHex("00FFFF11FFFA2C650000FFFFFFFFFFF013FFFD2CFFFF");
    TelnetClient client;
    client.start();
    const Received received = feed(client, server, piece);

    // The data on both sides of the sub-negotiation and of the DO 2C is joined without a gap, and
    // each FFFF has become one FF.
    QCOMPARE(received.data.toHex(), QByteArray("00ff1113ff"));
    QVERIFY(client.portControlAgreed());
    // The answer is looked up by the command that was sent: the server's code 65 is 101, which is
    // 100 more than the 01 of SetBaudRate.
    const auto answer = client.answer(serial::telnet::SetBaudRate);
    QVERIFY(answer.has_value());
    QCOMPARE(toBytes(*answer).toHex(), QByteArray("0000ffff"));
}

void tst_Telnet::escapesIacInDataAndCommandValues()
{
    TelnetClient::Bytes data;
    const std::uint8_t frame[] = {0x09, 0xFF, 0xFF};
    // Each FF is doubled on its own, even next to another one, so three bytes become five.
    TelnetClient::appendEscaped(data, frame, sizeof frame);
    QCOMPARE(toBytes(data).toHex(), QByteArray("09ffffffff"));

    // Only the FF within the value is doubled. Those of the opening FFFA and the closing FFF0 have
    // to stay single to be read as commands.
    QCOMPARE(
        toBytes(TelnetClient::comPortCommand(serial::telnet::SetBaudRate, {0, 0, 0xFF, 0})).toHex(),
        QByteArray("fffa2c010000ffff00fff0"));
}

void tst_Telnet::endlessSubNegotiationBreaksTheLayer_data()
{
    // Counts the x bytes alone. The bytes 2C and 64 stand before them, so a value of MaxSubOption
    // - 2 puts exactly MaxSubOption bytes between FFFA and FFF0.
    QTest::addColumn<int>("valueLength");
    QTest::addColumn<bool>("broken");

    // A signature text is the longest answer a server gives.
    QTest::newRow("longest answer taken") << int(TelnetClient::MaxSubOption) - 2 << false;
    QTest::newRow("one byte more is a broken server") << int(TelnetClient::MaxSubOption) << true;
}

void tst_Telnet::endlessSubNegotiationBreaksTheLayer()
{
    QFETCH(int, valueLength);
    QFETCH(bool, broken);

    TelnetClient client;
    const QByteArray subNegotiation = QByteArray::fromHex("FFFA2C64") + QByteArray(valueLength, 'x')
        + QByteArray::fromHex("FFF0");
    // No piece is longer than 7 bytes, so the limit has to be counted across calls of receive().
    // The text at the end shows whether the client returned to plain data.
    const Received got = feed(client, subNegotiation + "data", 7);

    QCOMPARE(client.broken(), broken);
    // Nothing of a broken layer reaches the data.
    QCOMPARE(got.data, broken ? QByteArray() : QByteArray("data"));
}

void tst_Telnet::portNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("network");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("rfc2217 by name") << "rfc2217://pi.local:2217" << true << "pi.local" << 2217;
    QTest::newRow("socket by address") << "socket://10.0.0.2:4001" << true << "10.0.0.2" << 4001;
    QTest::newRow("scheme in capitals") << "RFC2217://host:1" << true << "host" << 1;
    // The brackets keep the address's colons apart from the one before the port, and are not part
    // of the host.
    QTest::newRow("bracketed IPv6") << "rfc2217://[fe80::1]:2217" << true << "fe80::1" << 2217;
    // Each name has one flaw: port absent, empty, above 65535 or zero, IPv6 without brackets,
    // brackets around a plain name, no host, a slash in the host, a scheme that is not supported.
    for (const char *name : {"rfc2217://host", "rfc2217://host:", "rfc2217://host:65536",
                             "rfc2217://host:0", "rfc2217://::1:2217", "rfc2217://[host]:1",
                             "socket://:1", "socket://a/b:1", "ftp://host:21"}) {
        QTest::newRow(name) << name << false << QString() << 0;
    }
}

void tst_Telnet::portNames()
{
    QFETCH(QString, name);
    QFETCH(bool, network);
    QFETCH(QString, host);
    QFETCH(int, port);

    serial::PortAddress address;
    std::uint32_t error = 0;
    // Holds for the refused names too, ftp included: having a scheme is a separate question from
    // being a valid address.
    QVERIFY(serial::HasPortScheme(name.toStdString()));
    QCOMPARE(serial::ParsePortAddress(name.toStdString(), address, error), network);
    if (network) {
        QCOMPARE(QString::fromStdString(address.host), host);
        QCOMPARE(int(address.port), port);
    } else {
        // A refusal must also set a code from the network range. Host and port are not looked at
        // in this case.
        QVERIFY(serial::IsNetworkErrorCode(error));
    }
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(tst_Telnet)
#include "tst_telnet.moc"
