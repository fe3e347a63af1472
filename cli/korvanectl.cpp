/*
 * Carries out one parsed korvanectl command over the serial link and turns its outcome into an
 * exit status. RunInvocation builds a Run, whose command() looks up the entry and branches to a
 * single frame, a table transfer or the listen loop. Typed values and the file to be written are
 * checked before OpenPort, so that a mistake there leaves the port untouched. Failures of the link
 * are sorted by status(), and execute() has the last word because standard output can fail at any
 * point on the way.
 */
#include "korvanectl.h"

#include "command_table.h"
#include "configured_port.h"
#include "ir_transfer.h"
#include "link_session.h"
#include "output.h"
#include "print_console.h"
#include "program_paths.h"
#include "rem_file.h"
#include "stop_request.h"
#include "str_to_int.h"
#include "switch_command.h"
#include "table_source.h"

#include <chrono>
#include <memory>
#include <ostream>
#include <thread>

namespace {

// The port as the window finds it, unless --port names one.
std::string portName(const Invocation &invocation)
{
    if (invocation.port) {
        return *invocation.port;
    }
    return ConfiguredPortName(RunningProgramPaths(), "korvane.ini");
}

class Run
{
public:
    Run(const Invocation &invocation, Output &out, std::ostream &err)
        : m_invocation(invocation)
        , m_out(out)
        , m_console(out, err)
        , m_link(m_console, [this] { return portName(m_invocation); })
    { }

    ~Run()
    {
        // DTR and RTS go down at the end, as when the window closes.
        if (m_link.ComHandle() != serial::NoHandle) {
            m_link.ReleasePort();
        }
    }
    // Not copyable: the link's callback holds this object's address, and a copy would release the
    // same port a second time.
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    int execute();

private:
    int usage(const std::string &text)
    {
        m_console.PrintError("korvanectl: " + text + " (see korvanectl --help)");
        return ExitUsage;
    }
    int command();
    // The exit status after the link did its part.
    int status(bool complete)
    {
        // Port trouble outranks the complete flag: an Open, Write or Overrun error gives
        // ExitPortError even when the caller passes true. A Poll error counts only if the port is
        // no longer open.
        const LinkError &error = m_link.LastError();
        if (error.kind == LinkError::Kind::Poll && !m_link.PortOpen()) {
            // Lost in a reply wait, where the link's polls fail silently.
            const std::string &reason = error.systemText;
            m_console.PrintError("korvanectl: the port went away"
                                 + (reason.empty() ? std::string() : ": " + reason));
            return ExitPortError;
        }
        if (error.kind == LinkError::Kind::Open || error.kind == LinkError::Kind::Write
            || error.kind == LinkError::Kind::Overrun) {
            return ExitPortError;
        }
        return complete ? ExitOk : ExitReceiveError;
    }
    // A signal, or an output nobody can read any more.
    bool stopping() const { return StopRequested() || m_out.Failed(); }
    int sendFrame(const CommandFrame &frame)
    {
        if (!m_link.OpenPort()) {
            return ExitPortError;
        }
        return status(m_link.Transact(frame.frame, frame.expected));
    }
    int tableRead();
    int tableWrite();
    int listen();

    // Held by reference, so the invocation must outlive the Run. The console is declared before
    // the link because the link is constructed with it.
    const Invocation &m_invocation;
    Output &m_out;
    PrintConsole m_console;
    LinkSession m_link;
};

int Run::execute()
{
    // The output is asked about only after the command has ended. A listen whose reader went away
    // leaves its loop, returns ExitOk if nothing was dropped, and becomes ExitOutputError here.
    const int result = command();
    return m_out.Failed() && (result == ExitOk || result == ExitReceiveError) ? ExitOutputError
                                                                              : result;
}

int Run::command()
{
    // FindCommand gives null for an unknown name, so the invocation must carry a name from the
    // table. A missing value becomes an empty string, which ValueInRange refuses.
    const CommandEntry &entry = *FindCommand(m_invocation.command);
    const std::string value = m_invocation.value.value_or(std::string());
    // Values are checked before the port is touched.
    switch (entry.action) {
    case CommandAction::SendFrame:
        return sendFrame(FrameOf(*entry.command));
    case CommandAction::SelectInput: {
        const std::optional<std::int32_t> n = ValueInRange(value, 0, 7);
        if (!n) {
            return usage("input needs N from 0 to 7, not '" + EscapeControlCharacters(value) + "'");
        }
        // The dereference leans on the check above: n is 0 to 7 here.
        return sendFrame(FrameOf(*InputCommand(*n)));
    }
    case CommandAction::SetIrValue: {
        const std::optional<std::int32_t> v = ValueInRange(value, 0, 255);
        if (!v) {
            return usage("ir-set needs V from 0 to 255 (decimal, or hex after $, x or 0x), not '"
                         + EscapeControlCharacters(value) + "'");
        }
        return sendFrame(IrValueSetFrame(*v));
    }
    case CommandAction::ReadTable:
        return tableRead();
    case CommandAction::WriteTable:
        return tableWrite();
    case CommandAction::Listen:
        return listen();
    }
    // Each action returns from its own case, so this is reached only by a value outside the
    // enumeration.
    return ExitUsage;
}

int Run::tableRead()
{
    if (!m_link.OpenPort()) {
        return ExitPortError;
    }
    // Zeroed because ReadIrTable fills entries 0 to 79 only; entry 80 goes into the file as 0.
    IrTable table = {};
    const TransferResult result = ReadIrTable(m_link, table);
    if (result != TransferResult::Done) {
        // Asks only whether the port is to blame: with true, status() returns either ExitPortError
        // or ExitOk, and ExitOk here means that the reply itself was wrong.
        if (status(true) == ExitPortError) {
            return ExitPortError;
        }
        m_console.PrintError("Error on receive!");
        return ExitReceiveError;
    }
    // Saved only after the whole reply came, so a failed transfer never reaches an existing file.
    const RemFileResult saved = SaveRemFile(NativePath(*m_invocation.value), table);
    if (!saved.ok()) {
        m_console.PrintError(RemFileErrorMessage(saved));
        return ExitFileError;
    }
    return ExitOk;
}

int Run::tableWrite()
{
    IrTable table = {};
    std::string error;
    if (!ReadTableSource(NativePath(*m_invocation.value), table, error)) {
        m_console.PrintError(error);
        return ExitFileError;
    }
    if (!m_link.OpenPort()) {
        return ExitPortError;
    }
    if (StopRequested()) {
        m_console.PrintError("korvanectl: stopped before the write-back began; the switch's "
                             "table is as it was");
        return ExitReceiveError;
    }
    // A stop request is told about at once, and a second Ctrl+C ends the
    // write-back between two entries.
    int written = 0;
    bool told = false;
    // Runs from the reply wait and before each entry; the flag keeps the message to one. A stop
    // noticed with 30 entries written reports 50 of 80 left.
    const auto tellStop = [&] {
        if (!told && StopRequested()) {
            told = true;
            m_console.PrintError("korvanectl: finishing the write-back: "
                                 + std::to_string(IRTableEntries - written) + " of "
                                 + std::to_string(IRTableEntries)
                                 + " entries left (Ctrl+C again stops it after this entry)");
        }
    };
    m_console.SetWaitHook(tellStop);
    // The hook sees this function's locals: gone with them.
    const std::unique_ptr<PrintConsole, void (*)(PrintConsole *)> unhook(
        &m_console, [](PrintConsole *console) { console->SetWaitHook(nullptr); });
    // The count is updated before tellStop reads it. Returning false makes WriteIrTable end with
    // Stopped, which it returns for no other reason.
    const TransferResult result = WriteIrTable(m_link, table, [&](int done) {
        written = done;
        tellStop();
        return !StopInsisted();
    });
    if (result == TransferResult::Stopped) {
        m_console.PrintError("korvanectl: write-back stopped: " + std::to_string(written) + " of "
                             + std::to_string(IRTableEntries)
                             + " entries written, the switch keeps the others as they were");
        return ExitReceiveError;
    }
    if (result != TransferResult::Done) {
        if (status(true) == ExitPortError) {
            return ExitPortError;
        }
        m_console.PrintError("Error on write!");
        return ExitReceiveError;
    }
    return ExitOk;
}

int Run::listen()
{
    using Clock = std::chrono::steady_clock;
    // Stays empty without a value, and the loop then runs until a stop, a failed output or a lost
    // port.
    std::optional<Clock::time_point> end;
    if (m_invocation.value) {
        const std::optional<std::int32_t> seconds =
            ValueInRange(*m_invocation.value, 0, 24 * 3600 * 366);
        if (!seconds) {
            return usage("listen takes a number of seconds, not '"
                         + EscapeControlCharacters(*m_invocation.value) + "'");
        }
        // Counted from before the port is opened, so the time spent opening it is part of the
        // span. With 0 seconds the loop is skipped and only the final poll below reads.
        end = Clock::now() + std::chrono::seconds(*seconds);
    }
    if (!m_link.OpenPort()) {
        return ExitPortError;
    }
    // The window's timer: one poll a second.
    auto nextPoll = Clock::now() + std::chrono::seconds(1);
    while (!stopping() && (!end || Clock::now() < *end)) {
        if (Clock::now() >= nextPoll) {
            m_link.PollUnsolicited();
            // Advances from the due time, not from now, so that late wake-ups don't add up: a poll
            // due at 1.00 s but made at 1.02 s is followed by one due at 2.00 s.
            nextPoll += std::chrono::seconds(1);
            if (!m_link.PortOpen()) {
                return status(true);
            }
        }
        // Short enough that a stop or the end of the span is noticed well before the next poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What came since the last poll was sent no less: read it once more,
    // however the wait ended.
    if (!m_out.Failed()) {
        m_link.PollUnsolicited();
        if (!m_link.PortOpen()) {
            return status(true);
        }
    }
    // Lost bytes make the listing incomplete, so the command reports a receive error even though
    // it ran to its end.
    if (const std::uint64_t dropped = m_link.DroppedInput()) {
        m_console.PrintError("korvanectl: " + std::to_string(dropped)
                             + " bytes dropped: the port sent more than could be read");
        return ExitReceiveError;
    }
    return ExitOk;
}

} // namespace

int RunInvocation(const Invocation &invocation, Output &out, std::ostream &err)
{
    // Destroyed on return, so the port is released before the caller gets the status.
    Run run(invocation, out, err);
    return run.execute();
}
