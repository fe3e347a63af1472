#include "link_session.h"

LinkSession::LinkSession(LinkConsole &console, std::function<std::string()> portName,
                         serial::Backend &backend)
    : m_console(console)
    , m_portName(std::move(portName))
    , m_backend(backend)
{ }

LinkSession::~LinkSession()
{
    if (m_comHandle != serial::NoHandle && m_comHandle != serial::InvalidHandle) {
        m_backend.CloseHandle(m_comHandle);
    }
}

bool LinkSession::OpenPort()
{
    m_lastError = LinkError();
    if (m_comHandle != serial::NoHandle && m_backend.CloseHandle(m_comHandle)) {
        m_comHandle = serial::NoHandle;
    }
    // A failed open leaves no usable port, so the next command tries again.
    if (!OpenComPort(m_portName())) {
        m_portOpen = false;
        return false;
    }
    serial::Sleep(100);
    DrainPort();
    m_portOpen = true;
    m_console.PortOpened();
    return true;
}

bool LinkSession::OpenComPort(const std::string &name)
{
    m_comHandle = m_backend.CreateFileA(name);
    if (m_comHandle == serial::InvalidHandle) {
        m_console.ShowLinkError(
            RecordError(LinkError::Kind::Open, "CreateFile INVALID_HANDLE_VALUE\r"));
        return false;
    }

    // A port that cannot be configured is not kept: polled half-configured it
    // would read with whatever time-outs it happened to have.
    const auto fail = [this](const char *step) {
        const LinkError error = RecordError(LinkError::Kind::Open, step);
        m_backend.CloseHandle(m_comHandle);
        m_comHandle = serial::InvalidHandle;
        m_console.ShowLinkError(error);
        return false;
    };

    serial::Dcb dcb;
    dcb.DCBlength = serial::DcbLength;
    if (!m_backend.GetCommState(m_comHandle, dcb)) {
        return fail("ComHandle GetCommState ");
    }
    dcb.BaudRate = 9600;
    dcb.Parity = serial::NoParity;
    dcb.ByteSize = 8;
    dcb.StopBits = serial::TwoStopBits;
    if (!m_backend.SetCommState(m_comHandle, dcb)) {
        return fail("ComHandle SetCommState ");
    }

    m_backend.EscapeCommFunction(m_comHandle, serial::Escape::SetDtr);
    m_backend.EscapeCommFunction(m_comHandle, serial::Escape::SetRts);

    serial::CommTimeouts timeouts;
    if (!m_backend.GetCommTimeouts(m_comHandle, timeouts)) {
        return fail("ComHandle GetCommTimeOuts ");
    }
    timeouts.ReadIntervalTimeout = 100;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    if (!m_backend.SetCommTimeouts(m_comHandle, timeouts)) {
        return fail("ComHandle SetCommTimeOuts ");
    }
    return true;
}

void LinkSession::DrainPort()
{
    std::uint32_t waiting = 0;
    if (!m_backend.ClearCommError(m_comHandle, &waiting) || waiting == 0) {
        return;
    }
    std::uint8_t discarded[RxCapacity];
    std::uint32_t read = 0;
    m_backend.ReadFile(m_comHandle, discarded, sizeof discarded, &read);
}

void LinkSession::ClosePort()
{
    if (m_comHandle != serial::NoHandle && m_backend.CloseHandle(m_comHandle)) {
        m_portOpen = false;
        m_comHandle = serial::NoHandle;
    }
    m_console.LogLine("Port closed");
}

void LinkSession::ReleasePort()
{
    m_backend.EscapeCommFunction(m_comHandle, serial::Escape::ClrRts);
    m_backend.EscapeCommFunction(m_comHandle, serial::Escape::ClrDtr);
    if (m_comHandle != serial::NoHandle && m_backend.CloseHandle(m_comHandle)) {
        m_comHandle = serial::NoHandle;
    }
    m_portOpen = false;
}

const LinkError &LinkSession::RecordError(LinkError::Kind kind, const char *step)
{
    m_lastError = LinkError {kind, step, m_backend.GetLastError()};
    return m_lastError;
}

const LinkError &LinkSession::NotePortFailure(LinkError::Kind kind)
{
    RecordError(kind);
    if (serial::IsVanishedPortError(m_lastError.systemError)) {
        m_portOpen = false;
    }
    return m_lastError;
}
