#include "link_session.h"

#include "system_error_text.h"

#include <future>
#include <system_error>

namespace {

// How often the front end's events run while an open waits for its port.
constexpr auto EventInterval = std::chrono::milliseconds(20);

// The timer's poll is held off for a while and given back as it was, however
// the while ends.
class PollHeldOff
{
public:
    explicit PollHeldOff(bool &pollEnabled)
        : m_pollEnabled(pollEnabled)
        , m_was(pollEnabled)
    {
        m_pollEnabled = false;
    }
    ~PollHeldOff() { m_pollEnabled = m_was; }
    PollHeldOff(const PollHeldOff &) = delete;
    PollHeldOff &operator=(const PollHeldOff &) = delete;

private:
    bool &m_pollEnabled;
    bool m_was;
};

} // namespace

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
    LinkError openError;
    m_comHandle = CreatePortHandle(name, openError);
    if (m_comHandle == serial::InvalidHandle) {
        m_lastError = openError;
        m_console.ShowLinkError(m_lastError);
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

serial::Handle LinkSession::CreatePortHandle(const std::string &name, LinkError &error)
{
    const auto create = [this, &name, &error] {
        const serial::Handle handle = m_backend.CreateFileA(name);
        if (handle == serial::InvalidHandle) {
            error = ErrorOfLastCall(LinkError::Kind::Open, "CreateFile INVALID_HANDLE_VALUE\r");
        }
        return handle;
    };
    if (!m_console.RunsEventsDuringOpen()) {
        return create();
    }
    // A port on the network can keep the open waiting for seconds (the
    // lookup of its name, the connection, the server's answers): it runs
    // beside the front end, whose events (a window's painting) go on. Nothing
    // else uses the port meanwhile: commands wait in the queue, and the timer
    // does not poll.
    std::future<serial::Handle> handle;
    try {
        handle = std::async(std::launch::async, create);
    } catch (const std::system_error &) {
        return create(); // no thread to be had: the open waits in place
    }
    const PollHeldOff held(m_pollEnabled);
    try {
        while (handle.wait_for(EventInterval) != std::future_status::ready) {
            m_console.ProcessEvents();
        }
    } catch (...) {
        // Whatever the front end throws, the port opened meanwhile is not kept.
        const serial::Handle opened = handle.get();
        if (opened != serial::InvalidHandle) {
            m_backend.CloseHandle(opened);
        }
        throw;
    }
    return handle.get();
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

LinkError LinkSession::ErrorOfLastCall(LinkError::Kind kind, const char *step)
{
    return LinkError {kind, step, m_backend.GetLastError(),
                      serial::ErrorBoxText(m_backend.LastErrorText())};
}

const LinkError &LinkSession::RecordError(LinkError::Kind kind, const char *step)
{
    m_lastError = ErrorOfLastCall(kind, step);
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
