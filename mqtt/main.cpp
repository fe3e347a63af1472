// korvane-mqtt: the audio input switch on an MQTT broker, with Home
// Assistant's discovery.

#include "bridge.h"
#include "bridge_options.h"
#include "ending_signals.h"
#include "mqtt_client.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace {

// The ending signals end the bridge as it should end: the command in flight
// finishes, "offline" goes out, the port is released. They are blocked
// before any thread starts, so that only sigwait() below sees them.
sigset_t blockStopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : EndingSignals()) {
        sigaddset(&signals, number);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A broker gone in the middle of a write is an error to handle, not a death.
    IgnoreClosedPipes();
    return signals;
}

} // namespace

int main(int argc, char *argv[])
{
    const sigset_t stopSignals = blockStopSignals();
    const ParsedBridgeOptions parsed =
        ParseBridgeOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "korvane-mqtt: " << parsed.error << std::endl;
        return 2;
    }
    const BridgeOptions &options = parsed.options;
    switch (options.action) {
    case BridgeOptions::Action::Help:
        std::cout << BridgeUsageText();
        return std::cout.flush() ? 0 : 1;
    case BridgeOptions::Action::Version:
        std::cout << "korvane-mqtt " KORVANE_VERSION "\nLicense GPL-3.0-or-later\n";
        return std::cout.flush() ? 0 : 1;
    case BridgeOptions::Action::Run:
        break;
    }

    MqttClient mqtt;
    Bridge bridge(options, mqtt);
    std::string error;
    if (!mqtt.Setup(options, bridge.Topics().status, error)) {
        LogNote(error);
        return 2;
    }
    LogNote("port " + options.port + ", broker " + options.brokerText + ", topics under "
            + options.baseTopic + ", discovery under " + options.discoveryPrefix);
    std::thread link([&bridge] { bridge.Run(); });
    mqtt.Start({[&bridge] { bridge.Connected(); },
                [&bridge](const std::string &topic, const std::string &payload, bool retained) {
                    bridge.MessageArrived(topic, payload, retained);
                }});

    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) { }
    LogNote("stopping on signal " + std::to_string(signal));
    bridge.Stop();
    link.join();
    mqtt.Stop();
    return 0;
}
