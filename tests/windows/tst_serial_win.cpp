// The Win32 serial backend against a real COM port: Wine's COM5, pointed at a
// pseudo-terminal whose other side pty_peer.py serves as the device.

#include "check.h"
#include "peer.h"
#include "serial.h"
#include "system_error_text.h"
#include "test_files.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace {

using peer::Bytes;
using Clock = std::chrono::steady_clock;

const char *const PortName = "COM5";

serial::Backend &ports = serial::nativeBackend();

bool isUsable(serial::Handle h)
{
    return h != serial::NoHandle && h != serial::InvalidHandle;
}

// Closes a port the case opened, however the case ends.
struct PortGuard
{
    serial::Handle h;
    explicit PortGuard(serial::Handle handle)
        : h(handle)
    { }
    ~PortGuard()
    {
        if (isUsable(h)) {
            ports.CloseHandle(h);
        }
    }
    PortGuard(const PortGuard &) = delete;
    PortGuard &operator=(const PortGuard &) = delete;
};

// The port connection's sequence: the switch's line settings on whatever the
// port held before, DTR and RTS raised, the two read time-outs.
bool configureForSwitch(serial::Handle h)
{
    serial::Dcb dcb;
    dcb.DCBlength = serial::DcbLength;
    if (!ports.GetCommState(h, dcb)) {
        return false;
    }
    dcb.BaudRate = 9600;
    dcb.Parity = serial::NoParity;
    dcb.ByteSize = 8;
    dcb.StopBits = serial::TwoStopBits;
    if (!ports.SetCommState(h, dcb)) {
        return false;
    }
    ports.EscapeCommFunction(h, serial::Escape::SetDtr);
    ports.EscapeCommFunction(h, serial::Escape::SetRts);
    serial::CommTimeouts timeouts;
    if (!ports.GetCommTimeouts(h, timeouts)) {
        return false;
    }
    timeouts.ReadIntervalTimeout = 100;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    return ports.SetCommTimeouts(h, timeouts);
}

serial::Handle openConfigured()
{
    const serial::Handle h = ports.CreateFileA(PortName);
    CHECK(isUsable(h));
    CHECK(configureForSwitch(h));
    return h;
}

std::uint32_t waitingBytes(serial::Handle h)
{
    std::uint32_t count = 0;
    return ports.ClearCommError(h, &count) ? count : 0xFFFFFFFF;
}

// Reads until `count` bytes are in or `limitMs` have passed.
Bytes readBytes(serial::Handle h, std::size_t count, int limitMs = 3000)
{
    Bytes bytes;
    const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (bytes.size() < count && Clock::now() < end) {
        char buffer[1000];
        std::uint32_t got = 0;
        if (!ports.ReadFile(h, buffer, sizeof buffer, &got)) {
            break;
        }
        bytes.append(buffer, got);
    }
    return bytes;
}

bool writeBytes(serial::Handle h, const Bytes &bytes)
{
    std::uint32_t written = 0;
    return ports.WriteFile(h, bytes.data(), std::uint32_t(bytes.size()), &written)
        && written == bytes.size();
}

long long msSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void opensByName()
{
    for (const char *name : {"COM5", "\\\\.\\COM5", "com5"}) {
        const serial::Handle h = ports.CreateFileA(name);
        if (!isUsable(h)) {
            check::fail(__FILE__, __LINE__,
                        std::string("cannot open ") + name + ", error "
                            + std::to_string(ports.GetLastError()));
            continue;
        }
        CHECK(ports.CloseHandle(h));
    }
}

// The tty starts as a fresh pty does and with XON/XOFF on, as an earlier
// program can leave a port: the switch's settings must make it raw.
void configuresRawLine()
{
    const serial::Handle h = ports.CreateFileA(PortName);
    PortGuard guard(h);
    CHECK(isUsable(h));
    peer::enableXonXoff();
    CHECK(configureForSwitch(h));

    std::map<std::string, int> line = peer::lineSettings();
    CHECK_EQ(line["ispeed"], 9600);
    CHECK_EQ(line["ospeed"], 9600);
    CHECK_EQ(line["bytesize"], 8);
    CHECK_EQ(line["parenb"], 0);
    CHECK_EQ(line["cstopb"], 1);
    CHECK_EQ(line["cread"], 1);
    CHECK_EQ(line["crtscts"], 0);
    CHECK_EQ(line["ixon"], 0);
    CHECK_EQ(line["ixoff"], 0);
    CHECK_EQ(line["ixany"], 0);
    CHECK_EQ(line["inputchanges"], 0);
    CHECK_EQ(line["opost"], 0);
    CHECK_EQ(line["icanon"], 0);
    CHECK_EQ(line["echo"], 0);
    CHECK_EQ(line["isig"], 0);

    serial::Dcb dcb;
    dcb.DCBlength = serial::DcbLength;
    CHECK(ports.GetCommState(h, dcb));
    CHECK_EQ(dcb.BaudRate, 9600u);
    CHECK_EQ(dcb.ByteSize, 8);
    CHECK_EQ(dcb.Parity, serial::NoParity);
    CHECK_EQ(dcb.StopBits, serial::TwoStopBits);
}

void refusesOtherDcbLengths()
{
    const serial::Handle h = openConfigured();
    PortGuard guard(h);
    serial::Dcb good;
    good.DCBlength = serial::DcbLength;
    CHECK(ports.GetCommState(h, good));

    for (const std::uint32_t length : {0u, 27u, 29u, 0xFFFFFFFFu}) {
        serial::Dcb dcb;
        dcb.DCBlength = length;
        CHECK(!ports.GetCommState(h, dcb));
        CHECK_EQ(ports.GetLastError(), std::uint32_t(ERROR_INVALID_PARAMETER));

        serial::Dcb faster = good;
        faster.DCBlength = length;
        faster.BaudRate = 19200;
        CHECK(!ports.SetCommState(h, faster));
        CHECK_EQ(ports.GetLastError(), std::uint32_t(ERROR_INVALID_PARAMETER));
    }
    CHECK_EQ(peer::lineSettings()["ospeed"], 9600);
}

void setsTwoReadTimeOutsKeepsTheRest()
{
    const serial::Handle h = ports.CreateFileA(PortName);
    PortGuard guard(h);
    CHECK(isUsable(h));

    // Distinct values show each field reaching its own place and back.
    const serial::CommTimeouts distinct {11, 12, 13, 14, 15};
    CHECK(ports.SetCommTimeouts(h, distinct));
    serial::CommTimeouts before;
    CHECK(ports.GetCommTimeouts(h, before));
    CHECK_EQ(before.ReadIntervalTimeout, 11u);
    CHECK_EQ(before.ReadTotalTimeoutMultiplier, 12u);
    CHECK_EQ(before.ReadTotalTimeoutConstant, 13u);
    CHECK_EQ(before.WriteTotalTimeoutMultiplier, 14u);
    CHECK_EQ(before.WriteTotalTimeoutConstant, 15u);

    serial::CommTimeouts timeouts = before;
    timeouts.ReadIntervalTimeout = 100;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    CHECK(ports.SetCommTimeouts(h, timeouts));
    serial::CommTimeouts after;
    CHECK(ports.GetCommTimeouts(h, after));
    CHECK_EQ(after.ReadIntervalTimeout, 100u);
    CHECK_EQ(after.ReadTotalTimeoutMultiplier, 1u);
    CHECK_EQ(after.ReadTotalTimeoutConstant, 13u);
    CHECK_EQ(after.WriteTotalTimeoutMultiplier, 14u);
    CHECK_EQ(after.WriteTotalTimeoutConstant, 15u);
}

void countsWaitingInputAndReadsItAtOnce()
{
    const serial::Handle h = openConfigured();
    PortGuard guard(h);
    CHECK_EQ(waitingBytes(h), 0u);

    Bytes sent;
    for (int i = 0; i < 1000; ++i) {
        sent.push_back(char(i * 7 + 1));
    }
    peer::send(sent);
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (waitingBytes(h) < 1000 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CHECK_EQ(waitingBytes(h), 1000u);

    // All that was asked for is there: no time-out to wait out.
    char buffer[1000];
    std::uint32_t got = 0;
    const auto start = Clock::now();
    CHECK(ports.ReadFile(h, buffer, sizeof buffer, &got));
    const long long ms = msSince(start);
    CHECK_EQ(got, 1000u);
    CHECK(ms < 600);
    CHECK_EQ(testfiles::hex(Bytes(buffer, got)), testfiles::hex(sent));
    CHECK_EQ(waitingBytes(h), 0u);
}

// A read of 1000 bytes ends 100 ms after the last byte, or after its total of
// 1 ms a byte plus the constant part when nothing comes. Margins are wide:
// only which of the time-outs ended the read is in question.
void readTimeOuts()
{
    const serial::Handle h = openConfigured();
    PortGuard guard(h);
    serial::CommTimeouts timeouts;
    CHECK(ports.GetCommTimeouts(h, timeouts));
    const long long total = 1000 + timeouts.ReadTotalTimeoutConstant;

    char buffer[1000];
    std::uint32_t got = 99;
    auto start = Clock::now();
    CHECK(ports.ReadFile(h, buffer, sizeof buffer, &got));
    long long ms = msSince(start);
    CHECK_EQ(got, 0u);
    if (ms < total - 100 || ms > total + 1500) {
        check::fail(__FILE__, __LINE__,
                    "read with nothing coming took " + std::to_string(ms) + " ms, expected about "
                        + std::to_string(total));
    }

    // Four bytes 50 ms apart: the gaps stay under the interval, the last one
    // is followed by silence.
    const int count = 4;
    const int gapMs = 50;
    peer::trickle(count, gapMs);
    start = Clock::now();
    CHECK(ports.ReadFile(h, buffer, sizeof buffer, &got));
    ms = msSince(start);
    CHECK_EQ(got, std::uint32_t(count));
    const long long lastByte = (count - 1) * gapMs;
    if (ms < lastByte + 60 || ms > lastByte + 550) {
        check::fail(__FILE__, __LINE__,
                    "read of trickled bytes took " + std::to_string(ms) + " ms, expected about "
                        + std::to_string(lastByte + 100));
    }
}

// With XON/XOFF left on by an earlier program, 0x11 and 0x13 would be eaten
// on the way in and a lone 0x13 would stop every write.
void everyByteBothWays()
{
    const serial::Handle h = ports.CreateFileA(PortName);
    PortGuard guard(h);
    CHECK(isUsable(h));
    peer::enableXonXoff();
    CHECK(configureForSwitch(h));

    Bytes all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(char(i));
    }
    peer::send(all);
    CHECK_EQ(testfiles::hex(readBytes(h, all.size())), testfiles::hex(all));

    CHECK(writeBytes(h, all));
    CHECK_EQ(testfiles::hex(peer::receive(int(all.size()))), testfiles::hex(all));

    peer::send("\x13");
    CHECK_EQ(testfiles::hex(readBytes(h, 1)), "13");
    CHECK(writeBytes(h, "\x01\x02\x03"));
    CHECK_EQ(testfiles::hex(peer::receive(3)), "010203");
    // Nothing comes back on its own (no echo).
    CHECK_EQ(testfiles::hex(peer::receive(1, 200)), "");
}

void failedOpenText()
{
    const serial::Handle h = ports.CreateFileA("\\\\.\\COM199");
    CHECK_EQ(h, serial::InvalidHandle);
    const std::uint32_t code = ports.GetLastError();
    CHECK(code != 0);

    // What the error box shows.
    const std::string text = serial::ErrorBoxText(ports.LastErrorText());
    if (text.empty()) {
        check::fail(__FILE__, __LINE__,
                    "no text for error " + std::to_string(code) + " (\""
                        + serial::SystemMessage(code) + "\")");
    }
    const char last = text.empty() ? 'x' : text.back();
    CHECK(last != '\r' && last != '\n' && last != '.');
    CHECK(text.find('%') == std::string::npos);
    CHECK_EQ(serial::SystemErrorText(0xE0FFFFFFu), std::string());
}

// A test-owned file that a stray call on the wrong handle would change.
class VictimFile
{
public:
    VictimFile()
    {
        char folder[MAX_PATH];
        char name[MAX_PATH];
        if (::GetTempPathA(MAX_PATH, folder) && ::GetTempFileNameA(folder, "kv", 0, name)) {
            path = name;
        }
    }
    ~VictimFile()
    {
        for (HANDLE h : handles) {
            ::CloseHandle(h);
        }
        ::DeleteFileA(path.c_str());
    }
    VictimFile(const VictimFile &) = delete;
    VictimFile &operator=(const VictimFile &) = delete;

    HANDLE open()
    {
        const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handles.push_back(h);
        }
        return h;
    }

    // Opens the file until the system hands out `value`; false when it
    // never does.
    bool openAs(serial::Handle value)
    {
        for (int i = 0; i < 64; ++i) {
            const HANDLE h = open();
            if (h == INVALID_HANDLE_VALUE) {
                return false;
            }
            if (reinterpret_cast<serial::Handle>(h) == value) {
                return true;
            }
        }
        return false;
    }

    void fill(const std::string &text)
    {
        const HANDLE h = open();
        DWORD written = 0;
        ::WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
    }

    // The file as the test's own handles see it: contents, and where each
    // handle's file pointer stands (all at 0 unless a stray call moved one).
    std::string state() const
    {
        std::string seen;
        for (HANDLE h : handles) {
            seen += std::to_string(::SetFilePointer(h, 0, nullptr, FILE_CURRENT)) + ",";
        }
        const HANDLE reader =
            ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        char buffer[64];
        DWORD got = 0;
        ::ReadFile(reader, buffer, sizeof buffer, &got, nullptr);
        ::CloseHandle(reader);
        return seen + std::string(buffer, got);
    }

    // A handle that a call of the layer closed would fail here.
    bool handlesStillOpen() const
    {
        for (HANDLE h : handles) {
            DWORD flags = 0;
            if (!::GetHandleInformation(h, &flags)) {
                return false;
            }
        }
        return true;
    }

    std::string path;
    std::vector<HANDLE> handles;
};

// Every call on a handle that is no open port of the layer fails with
// ERROR_INVALID_HANDLE before reaching the system: (HANDLE)-1 is the process
// itself, and a closed port's value may already name someone else's file.
void refusesUnusableHandles()
{
    struct Row
    {
        const char *name;
        int kind;
    };
    enum { None, FailedOpen, ClosedAndReused, OpenedElsewhere, MadeUp };
    const Row rows[] = {{"no port", None},
                        {"failed open", FailedOpen},
                        {"closed port, value reused by a file", ClosedAndReused},
                        {"file handle the layer did not open", OpenedElsewhere},
                        {"made-up value", MadeUp}};

    for (const Row &row : rows) {
        VictimFile victim;
        serial::Handle h = serial::NoHandle;
        switch (row.kind) {
        case FailedOpen:
            h = serial::InvalidHandle;
            break;
        case ClosedAndReused:
            h = ports.CreateFileA(PortName);
            CHECK(isUsable(h));
            CHECK(ports.CloseHandle(h));
            if (!victim.openAs(h)) {
                check::fail(__FILE__, __LINE__, "the closed port's handle value was not reused");
            }
            break;
        case OpenedElsewhere:
            h = reinterpret_cast<serial::Handle>(victim.open());
            break;
        case MadeUp:
            h = 0x4F8;
            break;
        }
        victim.fill("victim");
        const std::string before = victim.state();

        std::string failures;
        const auto refused = [&](const char *call, bool result) {
            if (result || ports.GetLastError() != ERROR_INVALID_HANDLE) {
                failures += std::string(" ") + call + (result ? " succeeded" : " failed with ")
                    + (result ? "" : std::to_string(ports.GetLastError()));
            }
        };
        serial::Dcb dcb;
        dcb.DCBlength = serial::DcbLength;
        refused("GetCommState", ports.GetCommState(h, dcb));
        refused("SetCommState", ports.SetCommState(h, dcb));
        for (serial::Escape e : {serial::Escape::SetDtr, serial::Escape::SetRts,
                                 serial::Escape::ClrRts, serial::Escape::ClrDtr}) {
            refused("EscapeCommFunction", ports.EscapeCommFunction(h, e));
        }
        serial::CommTimeouts timeouts;
        refused("GetCommTimeouts", ports.GetCommTimeouts(h, timeouts));
        refused("SetCommTimeouts", ports.SetCommTimeouts(h, timeouts));
        std::uint32_t count = 7;
        refused("ClearCommError", ports.ClearCommError(h, &count));
        refused("ClearCommError without count", ports.ClearCommError(h, nullptr));
        char buffer[16];
        std::uint32_t done = 7;
        refused("ReadFile", ports.ReadFile(h, buffer, sizeof buffer, &done));
        CHECK_EQ(done, 0u);
        done = 7;
        refused("WriteFile", ports.WriteFile(h, "XYZ", 3, &done));
        CHECK_EQ(done, 0u);
        refused("CloseHandle", ports.CloseHandle(h));

        if (!failures.empty()) {
            check::fail(__FILE__, __LINE__, std::string(row.name) + ":" + failures);
        }
        if (victim.state() != before || !victim.handlesStillOpen()) {
            check::fail(__FILE__, __LINE__,
                        std::string(row.name) + ": the file behind the handle was touched ("
                            + before + " became " + victim.state() + ")");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    return check::runCase(
        argc, argv,
        {
            {"opensByName", opensByName},
            {"configuresRawLine", configuresRawLine},
            {"refusesOtherDcbLengths", refusesOtherDcbLengths},
            {"setsTwoReadTimeOutsKeepsTheRest", setsTwoReadTimeOutsKeepsTheRest},
            {"countsWaitingInputAndReadsItAtOnce", countsWaitingInputAndReadsItAtOnce},
            {"readTimeOuts", readTimeOuts},
            {"everyByteBothWays", everyByteBothWays},
            {"failedOpenText", failedOpenText},
            {"refusesUnusableHandles", refusesUnusableHandles},
        });
}
