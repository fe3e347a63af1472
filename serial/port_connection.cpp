/*
 * Keeps the program's single port connection in two globals, ComHandle and PortOpen, and takes it
 * from opening to release. OpenPort closes a held handle, reads the port name from the settings,
 * has OpenComPort open and configure it, then drains old input before PortOpen turns true.
 * NotePortFailure clears PortOpen when the last error says the port has vanished, but leaves
 * ComHandle for the next OpenPort to close.
 */
#include "port_connection.h"

#include "program_paths.h"
#include "settings_file.h"
#include "shell.h"

serial::Handle ComHandle = serial::NoHandle;
bool PortOpen = false;

void OpenPort(LinkConsole &console)
{
    if (ComHandle != serial::NoHandle && serial::CloseHandle(ComHandle)) {
        ComHandle = serial::NoHandle;
    }
    const QByteArray name = ReadProfileString(SettingsFilePath(), "init", "port", "\\\\.\\COM1");
    // A failed open leaves no usable port, so the next command tries again.
    if (!OpenComPort(ComHandle, name.toStdString())) {
        PortOpen = false;
        return;
    }
    // Input that arrives during these 100 ms is still discarded by the drain.
    serial::Sleep(100);
    DrainPort();
    PortOpen = true;
    console.LogLine(QStringLiteral("Port opened"));
}

bool OpenComPort(serial::Handle &handle, const std::string &name)
{
    handle = serial::CreateFileA(name);
    if (handle == serial::InvalidHandle) {
        ShowError(QStringLiteral("CreateFile INVALID_HANDLE_VALUE\r") + SystemErrorText());
        return false;
    }

    // A port that cannot be configured is not kept: polled half-configured it
    // would read with whatever time-outs it happened to have.
    const auto fail = [&handle](const char *step) {
        // The error text is taken before CloseHandle, which can replace the last error.
        const QString text = QLatin1String(step) + SystemErrorText();
        serial::CloseHandle(handle);
        handle = serial::InvalidHandle;
        ShowError(text);
        return false;
    };

    serial::Dcb dcb;
    dcb.DCBlength = serial::DcbLength;
    if (!serial::GetCommState(handle, dcb)) {
        return fail("ComHandle GetCommState ");
    }
    dcb.BaudRate = 9600;
    dcb.Parity = serial::NoParity;
    dcb.ByteSize = 8;
    dcb.StopBits = serial::TwoStopBits;
    if (!serial::SetCommState(handle, dcb)) {
        return fail("ComHandle SetCommState ");
    }

    serial::EscapeCommFunction(handle, serial::Escape::SetDtr);
    serial::EscapeCommFunction(handle, serial::Escape::SetRts);

    serial::CommTimeouts timeouts;
    if (!serial::GetCommTimeouts(handle, timeouts)) {
        return fail("ComHandle GetCommTimeOuts ");
    }
    // With a total constant of 0, a read of 1000 bytes gets 1000 * 1 = 1000 ms, and ends sooner
    // once 100 ms pass after a byte. The constant stays as the port reported it.
    timeouts.ReadIntervalTimeout = 100;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    if (!serial::SetCommTimeouts(handle, timeouts)) {
        return fail("ComHandle SetCommTimeOuts ");
    }
    return true;
}

void DrainPort()
{
    std::uint32_t waiting = 0;
    // With nothing waiting the read is skipped, as it could otherwise sit out its total time-out.
    if (!serial::ClearCommError(ComHandle, &waiting) || waiting == 0) {
        return;
    }
    unsigned char discarded[1000];
    std::uint32_t read = 0;
    serial::ReadFile(ComHandle, discarded, sizeof discarded, &read);
}

void ClosePort(LinkConsole &console)
{
    if (ComHandle != serial::NoHandle && serial::CloseHandle(ComHandle)) {
        PortOpen = false;
        ComHandle = serial::NoHandle;
    }
    console.LogLine(QStringLiteral("Port closed"));
}

void ReleasePort()
{
    serial::EscapeCommFunction(ComHandle, serial::Escape::ClrRts);
    serial::EscapeCommFunction(ComHandle, serial::Escape::ClrDtr);
    if (ComHandle != serial::NoHandle) {
        serial::CloseHandle(ComHandle);
    }
}

void NotePortFailure()
{
    if (serial::IsVanishedPortError(serial::GetLastError())) {
        PortOpen = false;
    }
}
