// The command queue on its own: the order commands run in, what an error
// thrown by one leaves behind, and a stop that drops what would ask the user.

#include "command_queue.h"

#include <QStringList>
#include <QTest>

#include <stdexcept>

class tst_Queue : public QObject
{
    Q_OBJECT

private slots:
    void throwingCommandLeavesQueueUsable();
    void stopDropsWhatAsksUser();
};

// Each command appends its name as it starts, so the list shows the order. If a nested Run
// executed at once, the third's exception would leave the first command before the fourth was
// handed over, and the list would end at three names.
void tst_Queue::throwingCommandLeavesQueueUsable()
{
    using Kind = CommandQueue::Kind;
    CommandQueue queue;
    QStringList ran;
    const auto chosenDuringFirst = [&] {
        queue.Run([&] { ran << "second"; }, Kind::Plain);
        queue.Run(
            [&] {
                ran << "third";
                throw std::runtime_error("third failed");
            },
            Kind::AsksUser);
        queue.Run([&] { ran << "fourth"; }, Kind::Plain);
    };

    QString error;
    try {
        queue.Run(
            [&] {
                ran << "first";
                chosenDuringFirst();
                QVERIFY(queue.Running());
                throw std::runtime_error("first failed");
            },
            Kind::Plain);
    } catch (const std::runtime_error &thrown) {
        error = QString::fromLatin1(thrown.what());
    }

    // Two commands threw, and the outer Run hands its caller only the first error; the third's
    // goes no further, yet the fourth still ran after it.
    QCOMPARE(error, QStringLiteral("first failed"));
    QCOMPARE(ran, (QStringList {"first", "second", "third", "fourth"}));
    QVERIFY(!queue.Running());
    QVERIFY(!queue.Stopping());

    // Usable again: the next command runs at once.
    queue.Run([&] { ran << "later"; }, Kind::Plain);
    QCOMPARE(ran.last(), QStringLiteral("later"));
    QVERIFY(!queue.Running());
}

void tst_Queue::stopDropsWhatAsksUser()
{
    using Kind = CommandQueue::Kind;
    CommandQueue queue;
    QStringList ran;
    bool stoppingInside = false;
    queue.Run(
        [&] {
            queue.Run([&] { ran << "prompt"; }, Kind::AsksUser);
            queue.Run([&] { ran << "input"; }, Kind::Plain);
            queue.Stop();
            // Kept in a local, since the stop is over by the time the outer Run returns and
            // Stopping() is false again.
            stoppingInside = queue.Stopping();
            queue.Run([&] { ran << "dialog"; }, Kind::AsksUser);
            queue.Run([&] { ran << "info"; }, Kind::Plain);
        },
        Kind::Plain);

    QVERIFY(stoppingInside);
    // The kind decides, not the moment: "prompt" was queued before Stop() and "dialog" after it,
    // and both are dropped, while the two plain commands still run.
    QCOMPARE(ran, (QStringList {"input", "info"}));
    QVERIFY(!queue.Stopping());

    // A stop with nothing running changes nothing.
    queue.Stop();
    QVERIFY(!queue.Stopping());
    queue.Run([&] { ran << "prompt"; }, Kind::AsksUser);
    QCOMPARE(ran.last(), QStringLiteral("prompt"));
}

QTEST_GUILESS_MAIN(tst_Queue)
#include "tst_queue.moc"
