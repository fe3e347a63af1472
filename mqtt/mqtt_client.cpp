/*
 * Keeps one broker session alive on a private thread and passes its events to two handlers. Setup
 * must succeed before Start, which stores the handlers and starts run(); run() connects, drives
 * the library's loop until it fails, waits and tries again. The library calls the static callbacks
 * from inside that loop, so the handlers run on the network thread, and one that blocks holds up
 * the traffic, keep-alives included. m_mutex and m_wake serve only to cut a retry wait short.
 */
#include "mqtt_client.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

namespace {

constexpr int MaxBackoffSeconds = 60;

// The first line of the file, without its line end.
bool readPasswordFile(const std::string &path, std::string &password, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "the password file " + path + " cannot be read: " + std::strerror(errno);
        return false;
    }
    std::getline(file, password);
    // The file is read in binary mode, so a Windows line end leaves its "\r" behind: "abc\r\n" has
    // to yield "abc". An empty file gives an empty password and still counts as success.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return true;
}

// --password-file, else KORVANE_MQTT_PASSWORD, else the credential that
// systemd's LoadCredential= hands the service; none at all is no error.
bool findPassword(const BridgeOptions &options, std::string &password, bool &found,
                  std::string &error)
{
    // found tells "no password" from an empty one: a variable that is set but empty counts as a
    // password. The first source that applies wins, and a named file that cannot be read is an
    // error, not a step to the next source.
    found = true;
    if (!options.passwordFile.empty()) {
        return readPasswordFile(options.passwordFile, password, error);
    }
    if (const char *value = std::getenv("KORVANE_MQTT_PASSWORD")) {
        password = value;
        return true;
    }
    if (const char *credentials = std::getenv("CREDENTIALS_DIRECTORY")) {
        const std::string path = std::string(credentials) + "/mqtt-password";
        if (std::ifstream(path)) {
            return readPasswordFile(path, password, error);
        }
    }
    found = false;
    return true;
}

} // namespace

void LogNote(const std::string &text)
{
    // One call, so that lines of two threads never mix.
    std::fprintf(stderr, "korvane-mqtt: %s\n", text.c_str());
}

MqttClient::MqttClient()
{
    mosquitto_lib_init();
}

MqttClient::~MqttClient()
{
    // The thread has to be gone before the handle it loops on is destroyed. After an earlier
    // Stop() this one returns at once.
    Stop();
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
    }
    mosquitto_lib_cleanup();
}

bool MqttClient::Setup(const BridgeOptions &options, const std::string &willTopic,
                       std::string &error)
{
    m_broker = options.broker;
    m_keepAlive = options.keepAliveSeconds;
    m_willTopic = willTopic;
    // The session is a clean one: the broker forgets the subscriptions with the connection, so the
    // connected handler has to make them again each time. The this pointer comes back as self in
    // the static callbacks.
    m_mosq = mosquitto_new(options.clientId.c_str(), true, this);
    if (!m_mosq) {
        error = std::string("no MQTT client: ") + std::strerror(errno);
        return false;
    }
    // Needed because the loop runs on a thread of our own instead of the library's, while Publish
    // comes in from others.
    mosquitto_threaded_set(m_mosq, true);
    // A command's acknowledgement and an answer given at once (an error) go
    // out back to back; Nagle's algorithm would hold the answer until the
    // broker's delayed ACK, 40 ms later.
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_mosq, onConnect);
    mosquitto_disconnect_callback_set(m_mosq, onDisconnect);
    mosquitto_message_callback_set(m_mosq, onMessage);

    std::string password;
    bool hasPassword = false;
    if (!findPassword(options, password, hasPassword, error)) {
        return false;
    }
    if (!options.username.empty()
        && mosquitto_username_pw_set(m_mosq, options.username.c_str(),
                                     hasPassword ? password.c_str() : nullptr)
            != MOSQ_ERR_SUCCESS) {
        error = "the user name or password is not valid UTF-8";
        return false;
    }
    if (options.broker.tls) {
        const auto fileOrNull = [](const std::string &path) {
            return path.empty() ? nullptr : path.c_str();
        };
        // Without a CA file, the system's certificates.
        const int result = mosquitto_tls_set(
            m_mosq, fileOrNull(options.caFile), options.caFile.empty() ? "/etc/ssl/certs" : nullptr,
            fileOrNull(options.certFile), fileOrNull(options.keyFile), nullptr);
        if (result != MOSQ_ERR_SUCCESS) {
            error = "the TLS files cannot be used (" + std::string(mosquitto_strerror(result))
                + "): check that --ca-file, --cert-file and --key-file name readable files";
            return false;
        }
    }
    static const char offline[] = "offline";
    // The will is part of the connect request, so it has to be set before Start().
    if (mosquitto_will_set(m_mosq, willTopic.c_str(), int(std::strlen(offline)), offline, 1, true)
        != MOSQ_ERR_SUCCESS) {
        error = "the status topic " + willTopic + " is not a valid topic";
        return false;
    }
    return true;
}

void MqttClient::Start(Handlers handlers)
{
    m_handlers = std::move(handlers);
    m_thread = std::thread([this] { run(); });
}

// Must not be called from a handler: that is the network thread, which cannot join itself.
void MqttClient::Stop()
{
    if (!m_thread.joinable()) {
        return;
    }
    {
        // Set under the mutex, or the notification could fall between the predicate check and the
        // sleep in waitBeforeRetry() and be missed until the back-off ends.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_connected) {
        // A clean disconnect makes the broker drop the will, so "offline" has to be published by
        // hand first.
        Publish(m_willTopic, "offline", true);
        mosquitto_disconnect(m_mosq);
    }
    m_thread.join();
}

// True means that the library has taken the message, not that the broker has acknowledged it.
bool MqttClient::Publish(const std::string &topic, const std::string &payload, bool retain)
{
    return m_connected
        && mosquitto_publish(m_mosq, nullptr, topic.c_str(), int(payload.size()), payload.data(), 1,
                             retain)
        == MOSQ_ERR_SUCCESS;
}

bool MqttClient::Subscribe(const std::string &topic)
{
    return mosquitto_subscribe(m_mosq, nullptr, topic.c_str(), 1) == MOSQ_ERR_SUCCESS;
}

void MqttClient::run()
{
    using Clock = std::chrono::steady_clock;
    const std::string where = m_broker.host + ":" + std::to_string(m_broker.port);
    bool first = true;
    while (!m_stopping) {
        int result = first
            ? mosquitto_connect_async(m_mosq, m_broker.host.c_str(), m_broker.port, m_keepAlive)
            : mosquitto_reconnect_async(m_mosq);
        first = false;
        // After a stop, the loop runs on a little to send "offline" and the
        // disconnect.
        std::optional<Clock::time_point> stopBy;
        while (result == MOSQ_ERR_SUCCESS) {
            result = mosquitto_loop(m_mosq, 1000, 1);
            if (m_stopping && !stopBy) {
                // The 3 s start when the first loop call after the stop returns, and each call can
                // itself wait up to a second.
                stopBy = Clock::now() + std::chrono::seconds(3);
            }
            if (stopBy && Clock::now() > *stopBy) {
                break;
            }
        }
        m_connected = false;
        if (m_stopping) {
            break;
        }
        // onConnect sets the delay back to 1 from inside the loop above, so a lost connection is
        // first retried after 1 s. Refused or failed attempts go on to 2, 4, 8, 16, 32 and then
        // 60, where 64 is capped.
        const int backoff = m_backoff;
        std::string reason =
            result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result);
        if (!reason.empty() && reason.back() == '.') {
            reason.pop_back();
        }
        LogNote("broker " + where + ": " + reason + "; next try in " + std::to_string(backoff)
                + " s");
        waitBeforeRetry(backoff);
        m_backoff = std::min(backoff * 2, MaxBackoffSeconds);
    }
}

void MqttClient::waitBeforeRetry(int seconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return bool(m_stopping); });
}

void MqttClient::onConnect(mosquitto *, void *self, int result)
{
    auto *client = static_cast<MqttClient *>(self);
    if (result != 0) {
        LogNote(std::string("the broker refused the connection: ")
                + mosquitto_connack_string(result));
        return;
    }
    client->m_connected = true;
    client->m_backoff = 1;
    LogNote("connected to the broker " + client->m_broker.host + ":"
            + std::to_string(client->m_broker.port));
    if (client->m_handlers.connected) {
        client->m_handlers.connected();
    }
}

void MqttClient::onDisconnect(mosquitto *, void *self, int)
{
    static_cast<MqttClient *>(self)->m_connected = false;
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *client = static_cast<MqttClient *>(self);
    if (!client->m_handlers.message || message->topic == nullptr) {
        return;
    }
    // The length decides where the payload ends, as it may hold zero bytes; an empty one may come
    // with a null pointer, from which no string can be built.
    const std::string payload = message->payloadlen > 0
        ? std::string(static_cast<const char *>(message->payload), std::size_t(message->payloadlen))
        : std::string();
    client->m_handlers.message(message->topic, payload, message->retain);
}
