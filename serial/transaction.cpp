/*
 * Runs one exchange over the serial port: pads and sends a frame, then polls until enough bytes
 * have come or the line stays silent too long. Transact() is the entry and reports to the console;
 * SendFrame() and WaitReply() do the two halves. WaitReply() handles Qt events while it waits, so
 * other handlers can run in mid-exchange.
 */
#include "transaction.h"

#include "hex_byte.h"
#include "polling.h"
#include "port_connection.h"
#include "serial.h"
#include "shell.h"

#include <QCoreApplication>

#include <chrono>

std::int32_t ReplyTimeout = 2;

QString HexList(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() * 5);
    for (const char byte : bytes) {
        // Through unsigned char, since a plain char holding 0x80 or more may be negative.
        text += HexByte(static_cast<unsigned char>(byte));
        text += QLatin1Char(' ');
    }
    return text;
}

void Transact(LinkConsole &console, const QByteArray &frame, std::uint8_t Expected)
{
    console.SetStatusText(QString());
    if (!PortOpen) {
        OpenPort(console);
    }
    QByteArray padded = frame;
    while (padded.size() < 3) {
        padded.append('\0');
    }
    console.SetStatusText(QStringLiteral("Sending data..."));
    console.LogLine(QLatin1String("S: ") + HexList(padded));
    PollEnabled = false;
    if (SendFrame(padded)) {
        QString reply;
        if (WaitReply(Expected, reply)) {
            console.LogLine(QLatin1String("R: ") + reply);
        } else {
            if (!reply.isEmpty()) {
                console.LogLine(QLatin1String("R: ") + reply);
            }
            console.LogLine(QStringLiteral("Receive error!"));
            console.Beep();
        }
    }
    PollEnabled = true;
    console.SetStatusText(QString());
}

bool SendFrame(const QByteArray &frame)
{
    ClearRxState();
    std::uint32_t written = 0;
    if (!serial::WriteFile(ComHandle, frame.constData(), std::uint32_t(frame.size()), &written)) {
        // Fetched first, before the calls below can replace the system's last error.
        const QString text = SystemErrorText();
        NotePortFailure();
        ShowError(text);
        return false;
    }
    return true;
}

bool WaitReply(std::uint8_t Expected, QString &RxText)
{
    using Clock = std::chrono::steady_clock;
    ClearRxState();
    const auto timeout = std::chrono::seconds(ReplyTimeout);
    auto deadline = Clock::now() + timeout;
    std::uint32_t lastSeen = 0;
    bool expired = false;
    do {
        serial::Sleep(100);
        // The limit is on silence, not on the whole reply: with ReplyTimeout at 2, new bytes
        // noticed at 1.9 s move the deadline to 3.9 s.
        if (RxCount != lastSeen) {
            deadline = Clock::now() + timeout;
            lastSeen = RxCount;
        }
        expired = Clock::now() > deadline;
        QCoreApplication::processEvents();
        PollPort(RxText, false);
    } while (RxCount < Expected && !expired);
    return !expired && RxCount >= Expected;
}
