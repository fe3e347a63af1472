#include "bridge.h"

#include "discovery.h"
#include "mqtt_client.h"
#include "render.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <exception>

using nlohmann::json;

namespace {

constexpr std::chrono::seconds PollInterval(1);
constexpr int MaxRetrySeconds = 60;

// Now in UTC, as Home Assistant reads a time: 2026-12-17T17:40:05Z.
std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts = {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// "0x03 0x03 0x00": the frame as the log's "S: " line has it.
std::string frameText(const Frame &frame)
{
    Frame padded = frame;
    while (padded.size() < 3) {
        padded.push_back(0);
    }
    std::string text = HexList(padded);
    text.pop_back();
    return text;
}

// Texts from the system or a caller go in as they are; a byte that is not
// UTF-8 must not cost the message.
std::string dumped(const json &message)
{
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

Bridge::Bridge(const BridgeOptions &options, MqttClient &mqtt)
    : m_options(options)
    , m_mqtt(mqtt)
    , m_topics(options.baseTopic)
    , m_link(*this, [this] { return m_options.port; })
{ }

void Bridge::Stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
}

void Bridge::Connected()
{
    for (const std::string &topic : {m_topics.command, m_topics.inputSet, m_topics.irValueSet,
                                     m_options.discoveryPrefix + "/status"}) {
        m_mqtt.Subscribe(topic);
    }
    announce();
}

void Bridge::announce()
{
    for (const DiscoveryMessage &message :
         DiscoveryMessages(m_options, m_topics, KORVANE_VERSION)) {
        m_mqtt.Publish(message.topic, message.payload, true);
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_mqtt.Publish(m_topics.port, m_portOpen ? "open" : "lost", true);
    if (!m_inputState.empty()) {
        m_mqtt.Publish(m_topics.input, m_inputState, true);
    }
    if (!m_irValueState.empty()) {
        m_mqtt.Publish(m_topics.irValue, m_irValueState, true);
    }
    m_mqtt.Publish(m_topics.status, "online", true);
}

void Bridge::MessageArrived(const std::string &topic, const std::string &payload, bool retained)
{
    if (topic == m_options.discoveryPrefix + "/status") {
        // Home Assistant has (re)started and asks every device to announce.
        if (payload == "online") {
            announce();
        }
        return;
    }
    RequestTopic kind = RequestTopic::Command;
    if (topic == m_topics.inputSet) {
        kind = RequestTopic::InputSet;
    } else if (topic == m_topics.irValueSet) {
        kind = RequestTopic::IrValueSet;
    } else if (topic != m_topics.command) {
        return;
    }
    const ParsedRequest parsed = ParseRequest(kind, payload);
    if (!parsed.request && parsed.error.empty()) {
        return; // an empty payload: a retained message deleted
    }
    const std::string &command = parsed.command;
    const std::string &id = parsed.id;
    if (retained) {
        // Left on the broker by someone, maybe long ago: yesterday's "Input 3"
        // must not switch the room today. Deleted, so that nobody else gets it.
        m_mqtt.Publish(topic, std::string(), true);
        publishError(command, id, "not sent: a retained command is never run (now deleted)");
        return;
    }
    if (!parsed.request) {
        publishError(command, id, parsed.error);
        return;
    }
    bool stopping = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        stopping = m_stopping;
        if (!stopping && m_waiting.size() < MaxWaiting) {
            m_waiting.push_back(*parsed.request);
            m_wake.notify_all();
            return;
        }
    }
    publishError(command, id,
                 stopping
                     ? "not sent: the bridge is stopping"
                     : "not sent: " + std::to_string(MaxWaiting) + " commands are waiting already");
}

void Bridge::Run()
{
    int retrySeconds = 1;
    Clock::time_point nextPoll = Clock::now() + PollInterval;
    Clock::time_point nextOpen = Clock::now();
    for (;;) {
        std::optional<BridgeRequest> request;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const Clock::time_point due = m_link.PortOpen() ? nextPoll : nextOpen;
            m_wake.wait_until(lock, due, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping) {
                break;
            }
            if (!m_waiting.empty()) {
                request = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
        }
        try {
            if (request) {
                execute(*request);
            } else if (!m_link.PortOpen() && Clock::now() >= nextOpen) {
                if (!openPort()) {
                    nextOpen = Clock::now() + std::chrono::seconds(retrySeconds);
                    retrySeconds = std::min(retrySeconds * 2, MaxRetrySeconds);
                }
            } else if (m_link.PortOpen() && Clock::now() >= nextPoll) {
                pollUnsolicited();
                nextPoll = Clock::now() + PollInterval;
            }
        } catch (const std::exception &error) {
            // Out of memory, most likely: the bridge goes on with the next one.
            if (request) {
                publishError(request->command, request->id, error.what());
            }
            LogNote(std::string("error: ") + error.what());
        }
        if (m_link.PortOpen()) {
            retrySeconds = 1;
        } else if (nextOpen < Clock::now()) {
            // Lost in a command or a poll: the next try comes after a pause.
            nextOpen = Clock::now() + std::chrono::seconds(retrySeconds);
        }
        notePortState();
    }

    std::deque<BridgeRequest> left;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        left.swap(m_waiting);
    }
    for (const BridgeRequest &request : left) {
        publishError(request.command, request.id, "not sent: the bridge is stopping");
    }
    // DTR and RTS go down and the exclusive claim is given up.
    if (m_link.ComHandle() != serial::NoHandle) {
        m_link.ReleasePort();
    }
}

bool Bridge::openPort()
{
    m_linkError.clear();
    const bool opened = m_link.OpenPort();
    if (!opened) {
        m_openFailedAt = Clock::now();
        m_openError = m_linkError;
    }
    notePortState();
    return opened;
}

void Bridge::execute(const BridgeRequest &request)
{
    // A command meets a lost port as in the window: it opens it first. Not
    // more than once a second, though, so that a flood of commands for a
    // server that is gone is answered at once rather than after a connection
    // time-out each.
    if (!m_link.PortOpen()
        && (Clock::now() - m_openFailedAt < std::chrono::seconds(1) || !openPort())) {
        publishError(request.command, request.id, "not sent: the port is not open: " + m_openError);
        return;
    }
    m_linkError.clear();
    bool complete = false;
    m_link.Commands().Run(
        [&] { complete = m_link.Transact(request.frame.frame, request.frame.expected); },
        CommandQueue::Kind::Plain);
    std::string reply;
    for (std::uint32_t i = 0; i < m_link.RxCount(); ++i) {
        RenderByte(reply, m_link.RxBuffer()[i], false);
    }
    if (!m_linkError.empty()) {
        publishError(request.command, request.id, "the frame could not be written: " + m_linkError);
        return;
    }
    if (!complete) {
        const bool lost = !m_link.PortOpen();
        publishError(request.command, request.id,
                     lost ? "Receive error! The port went away" : "Receive error!", reply);
        return;
    }
    json answer = {{"command", request.command},
                   {"frame", frameText(request.frame.frame)},
                   {"reply", reply},
                   {"time", utcNow()}};
    if (!request.id.empty()) {
        answer["id"] = request.id;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_mqtt.Publish(m_topics.reply, dumped(answer), true);
    // The replies are counted, never read: an answered command is all there
    // is to know of the switch's state.
    if (request.input) {
        m_inputState = InputCaption(*request.input);
        m_mqtt.Publish(m_topics.input, m_inputState, true);
    }
    if (request.irValue) {
        m_irValueState = std::to_string(*request.irValue);
        m_mqtt.Publish(m_topics.irValue, m_irValueState, true);
    }
}

void Bridge::pollUnsolicited()
{
    std::string text;
    m_linkError.clear();
    m_link.PollPort(text, true);
    if (!text.empty()) {
        m_mqtt.Publish(m_topics.unsolicited, dumped({{"bytes", text}, {"time", utcNow()}}), false);
    }
}

void Bridge::notePortState()
{
    const bool open = m_link.PortOpen();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (open == m_portOpen && m_portNoted) {
            return;
        }
        m_portOpen = open;
        m_portNoted = true;
        m_mqtt.Publish(m_topics.port, open ? "open" : "lost", true);
    }
    if (open) {
        LogNote("port " + m_options.port + " open");
        return;
    }
    std::string reason = m_linkError;
    if (reason.empty()) {
        reason = m_link.LastError().systemText;
    }
    LogNote("port " + m_options.port + " not open" + (reason.empty() ? "" : ": " + reason)
            + "; trying again with growing pauses");
}

void Bridge::ShowLinkError(const LinkError &error)
{
    m_linkError = LinkErrorText(error);
    // The error box breaks its line at a carriage return.
    std::replace(m_linkError.begin(), m_linkError.end(), '\r', ' ');
}

void Bridge::publishError(const std::string &command, const std::string &id,
                          const std::string &error, const std::string &reply)
{
    json message = {{"error", error}, {"time", utcNow()}};
    if (!command.empty()) {
        message["command"] = command;
    }
    if (!id.empty()) {
        message["id"] = id;
    }
    if (!reply.empty()) {
        message["reply"] = reply;
    }
    m_mqtt.Publish(m_topics.error, dumped(message), false);
}
