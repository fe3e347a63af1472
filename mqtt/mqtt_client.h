#pragma once

#include "bridge_options.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct mosquitto;
struct mosquitto_message;

// One connection to the broker through libmosquitto, kept up by a network
// thread of its own: a connection that fails or drops is tried again after
// 1, 2, 4 ... up to 60 s, for as long as the program runs. Publish may be
// called from any thread.
class MqttClient
{
public:
    struct Handlers
    {
        // On the network thread, after every accepted connection.
        std::function<void()> connected;
        // On the network thread, for every message of a subscribed topic.
        std::function<void(const std::string &topic, const std::string &payload, bool retained)>
            message;
    };

    MqttClient();
    ~MqttClient();
    MqttClient(const MqttClient &) = delete;
    MqttClient &operator=(const MqttClient &) = delete;

    // Sets up the connection (credentials, TLS, the last will "offline" on
    // willTopic); false with the reason when it cannot be.
    bool Setup(const BridgeOptions &options, const std::string &willTopic, std::string &error);
    void Start(Handlers handlers);
    // Publishes "offline" on the will's topic when connected, disconnects and
    // ends the network thread.
    void Stop();

    // QoS 1. False when not connected: state is published again on connect,
    // and events are not held for a broker that may stay away for days.
    bool Publish(const std::string &topic, const std::string &payload, bool retain);
    bool Subscribe(const std::string &topic);
    bool Connected() const { return m_connected; }

private:
    void run();
    void waitBeforeRetry(int seconds);
    static void onConnect(mosquitto *, void *self, int result);
    static void onDisconnect(mosquitto *, void *self, int result);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    mosquitto *m_mosq = nullptr;
    BrokerAddress m_broker;
    int m_keepAlive = 60;
    std::string m_willTopic;
    Handlers m_handlers;
    std::thread m_thread;
    std::atomic<bool> m_connected {false};
    std::atomic<bool> m_stopping {false};
    std::atomic<int> m_backoff {1};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

// One line on standard error (the journal under systemd).
void LogNote(const std::string &text);
