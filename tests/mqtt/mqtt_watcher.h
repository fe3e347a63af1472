#ifndef MQTT_WATCHER_H
#define MQTT_WATCHER_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>

struct mosquitto;
struct mosquitto_message;
class MosquittoBroker;

// The test's own MQTT client (libmosquitto, network thread of its own): it
// records every message of its subscriptions and publishes what a test sends.
class MqttWatcher
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
        std::chrono::steady_clock::time_point received;
    };

    MqttWatcher();
    ~MqttWatcher();
    MqttWatcher(const MqttWatcher &) = delete;
    MqttWatcher &operator=(const MqttWatcher &) = delete;

    // Connects with what the broker asks for (password, CA, client
    // certificate) and subscribes; true once the subscriptions stand.
    bool connect(const MosquittoBroker &broker, const QStringList &subscriptions);
    QString errorString() const { return m_error; }

    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);

    QList<Message> messages() const;
    QList<Message> messagesOn(const QString &topic) const;
    void clear();
    // Waits, serving events, until count messages on topic have come since
    // the last clear().
    bool waitForCount(const QString &topic, int count, int timeoutMs = 10000) const;
    // The payload of the last one on topic; empty when none came.
    QByteArray last(const QString &topic) const;

private:
    static void onConnect(mosquitto *, void *self, int result);
    static void onSubscribe(mosquitto *, void *self, int, int, const int *);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);

    mosquitto *m_mosq = nullptr;
    mutable std::mutex m_mutex;
    QList<Message> m_messages;
    int m_connectResult = -1;
    int m_subscribed = 0;
    bool m_started = false;
    QString m_error;
};

#define VERIFY_WATCHER(watcher, broker, topics) \
    QVERIFY2((watcher).connect((broker), (topics)), qPrintable((watcher).errorString()))

#endif // MQTT_WATCHER_H
