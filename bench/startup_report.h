#pragma once

// What a program under the start-up benchmark tells about its own start:
// the moments the awaited events happened (nanoseconds on the monotonic
// clock, which the benchmark shares) and its resident set once they all
// have; then it quits.
//
//   application the application object is made
//   built       the main window is built (Korvane's with its dialog)
//   shown       Qt handles the main window's first expose
//   painted     its first frame is drawn (the expose handled)
//   configured  the port is open and configured
//   opened      "Port opened" is in the log

#include <QObject>
#include <QStringList>

#include <map>

class StartupReport : public QObject
{
    Q_OBJECT
public:
    explicit StartupReport(QStringList awaited);

    // Records the event's first moment.
    void mark(const QString &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finishIfDone();
    void finish(int exitCode);

    QStringList m_awaited;
    std::map<QString, qint64> m_marks;
    bool m_finished = false;
};
