#pragma once

// The client side of Telnet with the COM Port Control option (RFC 854,
// RFC 2217), without any I/O: what the server sends goes in, the data bytes
// and the answers owed to the server come out, and the server's answers to
// port settings are kept until asked for. Nothing of the Telnet layer
// reaches the data: commands may arrive at any time, split across reads.

#include <cstdint>
#include <optional>
#include <vector>

namespace serial {

namespace telnet {
constexpr std::uint8_t Iac = 255;
constexpr std::uint8_t Dont = 254;
constexpr std::uint8_t Do = 253;
constexpr std::uint8_t Wont = 252;
constexpr std::uint8_t Will = 251;
constexpr std::uint8_t Sb = 250;
constexpr std::uint8_t Se = 240;

constexpr std::uint8_t Binary = 0;
constexpr std::uint8_t SuppressGoAhead = 3;
constexpr std::uint8_t ComPortOption = 44;

// COM-PORT-OPTION commands from the client; the server answers each with
// the same command plus 100.
enum ComPortCommand : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    PurgeData = 12,
};
constexpr std::uint8_t ServerAnswerOffset = 100;

// SET-PARITY's and SET-STOPSIZE's values beside the DCB's, one table read
// both ways.
struct LineValue
{
    ComPortCommand command;
    std::uint8_t dcb;
    std::uint8_t rfc2217;
};
constexpr LineValue LineValues[] = {
    {SetParity, 0, 1},   // none
    {SetParity, 1, 2},   // odd
    {SetParity, 2, 3},   // even
    {SetParity, 3, 4},   // mark
    {SetParity, 4, 5},   // space
    {SetStopSize, 0, 1}, // one
    {SetStopSize, 1, 3}, // one and a half
    {SetStopSize, 2, 2}, // two
};
// The command's value for a DCB's, and back; none for a value the table lacks.
std::optional<std::uint8_t> Rfc2217ValueOf(ComPortCommand command, std::uint32_t dcbValue);
std::optional<std::uint8_t> DcbValueOf(ComPortCommand command, std::uint32_t rfc2217Value);

// Values of SET-CONTROL and PURGE-DATA used here.
constexpr std::uint8_t NoFlowControl = 1;
constexpr std::uint8_t NoInboundFlowControl = 14;
constexpr std::uint8_t DtrOn = 8;
constexpr std::uint8_t DtrOff = 9;
constexpr std::uint8_t RtsOn = 11;
constexpr std::uint8_t RtsOff = 12;
constexpr std::uint8_t PurgeBoth = 3;
} // namespace telnet

class TelnetClient
{
public:
    using Bytes = std::vector<std::uint8_t>;

    // The client's opening: BINARY and SUPPRESS-GO-AHEAD both ways, and the
    // offer to control the port, each unless the server's own offer of it
    // was accepted already.
    Bytes start();

    // Splits received bytes into data (appended to data) and Telnet
    // commands; what the commands call for is appended to reply.
    void receive(const std::uint8_t *bytes, std::size_t count, Bytes &data, Bytes &reply);

    // The longest sub-negotiation taken: RFC 2217's answers are a few bytes
    // (a signature text being the longest); anything longer is a server
    // that never ends one, and the Telnet layer stops there.
    static constexpr std::size_t MaxSubOption = 256;
    bool broken() const { return m_broken; }

    bool portControlAgreed() const { return m_local[telnet::ComPortOption]; }
    bool portControlRefused() const { return m_refused; }

    // The server's last answer to a COM-PORT-OPTION command, if any came
    // since it was forgotten.
    std::optional<Bytes> answer(std::uint8_t command) const;
    void forgetAnswer(std::uint8_t command);

    // A COM-PORT-OPTION command, its value escaped.
    static Bytes comPortCommand(std::uint8_t command, const Bytes &value);
    // Data for the server: every 0xFF doubled.
    static void appendEscaped(Bytes &out, const std::uint8_t *data, std::size_t count);

private:
    enum class State { Data, Command, Option, SubOption, SubOptionCommand };

    void negotiate(std::uint8_t verb, std::uint8_t option, Bytes &reply);
    void endSubOption();
    static bool wanted(std::uint8_t option, bool local);

    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    Bytes m_subOption;
    // Options in force, ours (WILL) and the server's (DO), and those we
    // asked for and await an answer to, so that an answer is not answered.
    bool m_local[256] = {};
    bool m_remote[256] = {};
    bool m_localAsked[256] = {};
    bool m_remoteAsked[256] = {};
    bool m_refused = false;
    bool m_broken = false;
    std::optional<Bytes> m_answers[256];
};

} // namespace serial
