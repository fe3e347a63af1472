/*
 * An MQTT client that records what the broker delivers, so that a test can wait for messages and
 * inspect them. libmosquitto's network thread runs the callbacks, which store the connection
 * result, the subscription count and the messages under m_mutex. The test's thread polls those
 * through QTest::qWaitFor, which keeps Qt events running meanwhile. connect() comes first, and
 * returns true only once the subscriptions are confirmed, so a message published afterwards isn't
 * missed.
 */
#include "mqtt_watcher.h"

#include "mosquitto_broker.h"

#include <QTest>

#include <mosquitto.h>

MqttWatcher::MqttWatcher()
{
    mosquitto_lib_init();
    // No client id and a clean session: the library makes up an id, and the broker keeps nothing
    // from an earlier watcher. The last argument comes back to the callbacks as self.
    m_mosq = mosquitto_new(nullptr, true, this);
    // The acknowledgement of a reply and the next command go out back to
    // back; without this, Nagle's algorithm holds the command for the
    // broker's delayed ACK and a round trip measures 40 ms of TCP.
    mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(m_mosq, onConnect);
    mosquitto_subscribe_callback_set(m_mosq, onSubscribe);
    mosquitto_message_callback_set(m_mosq, onMessage);
}

MqttWatcher::~MqttWatcher()
{
    // Disconnecting first lets the network thread finish, as loop_stop without force waits for it.
    // Only then may the client be destroyed, since a callback could still be using this object.
    if (m_started) {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_stop(m_mosq, false);
    }
    mosquitto_destroy(m_mosq);
    mosquitto_lib_cleanup();
}

bool MqttWatcher::connect(const MosquittoBroker &broker, const QStringList &subscriptions)
{
    using Security = MosquittoBroker::Security;
    // Credentials and TLS have to be set before mosquitto_connect(), which uses them to open the
    // session.
    if (broker.security() == Security::Password) {
        mosquitto_username_pw_set(m_mosq, qPrintable(MosquittoBroker::user()),
                                  qPrintable(MosquittoBroker::password()));
    }
    // The client certificate is offered in both TLS modes, though only TlsClientCertificate makes
    // the broker demand it. The last nullptr is the passphrase callback, not needed for
    // unencrypted keys.
    if (broker.security() == Security::Tls || broker.security() == Security::TlsClientCertificate) {
        const QByteArray ca = broker.caFile().toLocal8Bit();
        const QByteArray cert = broker.clientCertFile().toLocal8Bit();
        const QByteArray key = broker.clientKeyFile().toLocal8Bit();
        mosquitto_tls_set(m_mosq, ca.constData(), nullptr, cert.constData(), key.constData(),
                          nullptr);
    }
    // Success here means the request went out; whether the broker accepts it arrives later in
    // onConnect().
    const int result = mosquitto_connect(m_mosq, "127.0.0.1", broker.port(), 30);
    if (result != MOSQ_ERR_SUCCESS || mosquitto_loop_start(m_mosq) != MOSQ_ERR_SUCCESS) {
        m_error = QStringLiteral("the watcher cannot connect: %1")
                      .arg(QString::fromLocal8Bit(mosquitto_strerror(result)));
        return false;
    }
    m_started = true;
    // A result of 0 is acceptance and a higher one the broker's refusal, so a refusal ends the
    // wait early instead of using up the 10 seconds.
    if (!QTest::qWaitFor(
            [this] {
                const std::lock_guard<std::mutex> lock(m_mutex);
                return m_connectResult >= 0;
            },
            10000)
        || m_connectResult != 0) {
        m_error = QStringLiteral("the broker did not accept the watcher (%1)").arg(m_connectResult);
        return false;
    }
    for (const QString &topic : subscriptions) {
        mosquitto_subscribe(m_mosq, nullptr, qPrintable(topic), 1);
    }
    // Each subscribe call is answered once: three topics need three onSubscribe() calls, and an
    // empty list passes at once. The count isn't reset here, so connect a watcher only once.
    if (!QTest::qWaitFor(
            [&] {
                const std::lock_guard<std::mutex> lock(m_mutex);
                return m_subscribed == subscriptions.size();
            },
            10000)) {
        m_error = QStringLiteral("the watcher's subscriptions were not confirmed");
        return false;
    }
    return true;
}

// Sends with QoS 1. True means the library took the message, not that the broker has acknowledged
// it.
bool MqttWatcher::publish(const QString &topic, const QByteArray &payload, bool retain)
{
    return mosquitto_publish(m_mosq, nullptr, qPrintable(topic), int(payload.size()),
                             payload.constData(), 1, retain)
        == MOSQ_ERR_SUCCESS;
}

// Returns a copy, so the caller can walk through it while the network thread goes on appending.
QList<MqttWatcher::Message> MqttWatcher::messages() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

// Compares the topic literally, without wildcards, and keeps the order of arrival.
QList<MqttWatcher::Message> MqttWatcher::messagesOn(const QString &topic) const
{
    QList<Message> found;
    for (const Message &message : messages()) {
        if (message.topic == topic) {
            found << message;
        }
    }
    return found;
}

void MqttWatcher::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.clear();
}

// Messages already recorded count too: with one on the topic, a count of 2 waits for one more.
// Call clear() first to wait for new ones only.
bool MqttWatcher::waitForCount(const QString &topic, int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return messagesOn(topic).size() >= count; }, timeoutMs);
}

// An empty result means either no message on the topic or a last one with an empty payload;
// messagesOn() tells them apart.
QByteArray MqttWatcher::last(const QString &topic) const
{
    const QList<Message> found = messagesOn(topic);
    return found.isEmpty() ? QByteArray() : found.constLast().payload;
}

void MqttWatcher::onConnect(mosquitto *, void *self, int result)
{
    auto *watcher = static_cast<MqttWatcher *>(self);
    const std::lock_guard<std::mutex> lock(watcher->m_mutex);
    watcher->m_connectResult = result;
}

void MqttWatcher::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *watcher = static_cast<MqttWatcher *>(self);
    const std::lock_guard<std::mutex> lock(watcher->m_mutex);
    ++watcher->m_subscribed;
}

void MqttWatcher::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *watcher = static_cast<MqttWatcher *>(self);
    // The library frees the message after the callback, so topic and payload are copied, the
    // payload by its length as it may contain zero bytes. The time is taken before the lock, so
    // waiting for the mutex doesn't add to it.
    Message recorded {QString::fromUtf8(message->topic),
                      QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                      message->retain, std::chrono::steady_clock::now()};
    const std::lock_guard<std::mutex> lock(watcher->m_mutex);
    watcher->m_messages << recorded;
}
