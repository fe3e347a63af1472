#ifndef MODAL_WATCHER_H
#define MODAL_WATCHER_H

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>

class QTimer;
class QWidget;

// What a modal window showed when it came up.
struct SeenModal
{
    QString className; // e.g. "QMessageBox", "CodeTableDialog"
    QString title;
    QString text;         // QMessageBox::text() or QInputDialog::labelText(); empty otherwise
    int icon = -1;        // QMessageBox::icon(); -1 for anything else
    bool topmost = false; // Qt::WindowStaysOnTopHint is set
};

// Answers modal windows for a test, in the manner of Qt's ExecCloseHelper:
// a timer looks at QApplication::activeModalWidget(), also inside nested
// modal loops and processEvents() calls. Each showing of a modal window is
// recorded once; each time a window becomes the active modal one (when it
// shows, or again when a box on top of it closes) it gets the next queued
// answer, or when none is queued: OK on a message box, reject() otherwise.
class ModalWatcher : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<void(QWidget *)>;

    explicit ModalWatcher(QObject *parent = nullptr);

    void answerNext(Answer answer);
    int pendingAnswers() const { return int(m_answers.size()); }

    static Answer accept(); // QDialog::accept(); on a message box its accepting button
    static Answer reject(); // QDialog::reject(); on a message box its rejecting button
    static Answer enterText(const QString &text);         // types into the line edit, then accepts
    static Answer chooseFile(const QString &path);        // QFileDialog: types the path, accepts
    static Answer pressKey(int qtKey);                    // to the focused widget
    static Answer clickButton(const QString &nameOrText); // object name or caption without '&'

    QList<SeenModal> seen() const { return m_seen; }
    void clearSeen() { m_seen.clear(); }
    bool waitForSeen(int count, int timeoutMs = 5000);

    // Runs just before each answer, while the window is up.
    std::function<void(QWidget *)> onShown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void look();
    void respond(QWidget *widget);
    static void answerByDefault(QWidget *widget);

    QTimer *m_timer;
    QPointer<QWidget> m_active;
    QList<QPointer<QWidget>> m_showing;
    QList<SeenModal> m_seen;
    std::deque<Answer> m_answers;
};

#endif // MODAL_WATCHER_H
