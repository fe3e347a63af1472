#pragma once

#include "bridge_options.h"
#include "bridge_request.h"
#include "bridge_topics.h"
#include "link_session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

class MqttClient;

// The switch on MQTT. Run() is the link's thread: it owns the LinkSession,
// opens the port, runs the commands one at a time in the order they came,
// polls for what the switch sends on its own once a second, and opens a lost
// port again. The MQTT callbacks only check what came and queue it.
class Bridge : private LinkConsole
{
public:
    // Commands waiting beyond the one running; more are refused.
    static constexpr std::size_t MaxWaiting = 100;

    Bridge(const BridgeOptions &options, MqttClient &mqtt);

    // Until Stop(): then the command in flight ends, those still waiting
    // are answered on the error topic, and the port is released.
    void Run();
    void Stop();

    // For the MQTT client's callbacks: every connection subscribes and
    // announces everything again.
    void Connected();
    void MessageArrived(const std::string &topic, const std::string &payload, bool retained);

    const BridgeTopics &Topics() const { return m_topics; }

private:
    // LinkConsole: the bridge has no log pane; an error box becomes the
    // failed command's error.
    void LogLine(const std::string &) override { }
    void SetStatusText(const std::string &) override { }
    void Beep() override { }
    void ShowLinkError(const LinkError &error) override;
    void ProcessEvents() override { }

    using Clock = std::chrono::steady_clock;

    // The discovery, the availability and the states, retained.
    void announce();
    void execute(const BridgeRequest &request);
    bool openPort();
    void pollUnsolicited();
    void notePortState();
    void publishError(const std::string &command, const std::string &id, const std::string &error,
                      const std::string &reply = std::string());

    const BridgeOptions &m_options;
    MqttClient &m_mqtt;
    const BridgeTopics m_topics;
    LinkSession m_link;
    // On the link's thread: the last error box's text, and the last failed
    // opening of the port with its reason.
    std::string m_linkError;
    Clock::time_point m_openFailedAt;
    std::string m_openError;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<BridgeRequest> m_waiting;
    bool m_stopping = false;
    // What announce() publishes again, kept under m_mutex.
    bool m_portOpen = false;
    bool m_portNoted = false; // the first state is always told
    std::string m_inputState;
    std::string m_irValueState;
};
