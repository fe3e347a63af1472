/*
 * Polls for the active modal window and drives it from inside the event loop, so a test can call
 * code that blocks in a dialog. Each timer tick runs look(), which records a new showing and posts
 * a zero-delay call; that call runs respond(), which takes the front of the answer queue or falls
 * back to the default. The event filter on each recorded window clears its entry when it hides.
 * The static functions only build closures, and nothing touches a window until respond() runs one.
 * Answers must be queued before the blocking call, in the order the windows will come up.
 */
#include "modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// A window that opens and closes between two looks is neither recorded nor answered.
constexpr int LookIntervalMs = 10;

QAbstractButton *buttonWithRole(QMessageBox *box,
                                std::initializer_list<QMessageBox::ButtonRole> roles)
{
    // Roles form the outer loop, so their order in the list decides, not the order of the buttons
    // in the box.
    for (QMessageBox::ButtonRole role : roles) {
        for (QAbstractButton *button : box->buttons()) {
            if (box->buttonRole(button) == role) {
                return button;
            }
        }
    }
    return nullptr;
}

QLineEdit *textField(QWidget *widget)
{
    // The focused field wins, since a dialog may hold several line edits; otherwise the first one
    // found is used.
    if (auto *field = qobject_cast<QLineEdit *>(widget->focusWidget())) {
        return field;
    }
    return widget->findChild<QLineEdit *>();
}

} // namespace

ModalWatcher::ModalWatcher(QObject *parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setInterval(LookIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &ModalWatcher::look);
    m_timer->start();
}

void ModalWatcher::answerNext(Answer answer)
{
    m_answers.push_back(std::move(answer));
}

bool ModalWatcher::waitForSeen(int count, int timeoutMs)
{
    // The wait keeps events running, so the timer goes on looking. The count is the total since
    // the last clearSeen(), not the number of new windows.
    return QTest::qWaitFor([&] { return m_seen.size() >= count; }, timeoutMs);
}

bool ModalWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // A hidden window's next showing is a new one, even when the timer never
    // saw it gone (a dialog executed twice between two looks).
    if (event->type() == QEvent::Hide) {
        auto *widget = qobject_cast<QWidget *>(watched);
        m_showing.removeAll(QPointer<QWidget>(widget));
        watched->removeEventFilter(this);
        // Without this reset, look() would take the same window shown again for the one already
        // handled and leave it unanswered.
        if (m_active == widget) {
            m_active = nullptr;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ModalWatcher::look()
{
    QWidget *widget = QApplication::activeModalWidget();
    if (widget == m_active) {
        return;
    }
    // Set before the answer is posted, so later ticks during a nested loop don't post a second one
    // for the same window.
    m_active = widget;
    if (!widget) {
        return;
    }

    // Deleted windows leave null pointers behind; they are dropped here so the list doesn't grow.
    m_showing.removeAll(QPointer<QWidget>());
    // A window uncovered by the closing of a box above it is still listed: it gets an answer but
    // no second record.
    if (!m_showing.contains(widget)) {
        m_showing.append(widget);
        widget->installEventFilter(this);
        SeenModal seen;
        seen.className = QString::fromLatin1(widget->metaObject()->className());
        seen.title = widget->windowTitle();
        seen.topmost = widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            seen.text = box->text();
            seen.icon = int(box->icon());
        } else if (auto *input = qobject_cast<QInputDialog *>(widget)) {
            seen.text = input->labelText();
        }
        m_seen.append(seen);
    }

    // Answered from the event loop, not from inside this look, so that the
    // window has finished showing and its own loop is running.
    QPointer<QWidget> target(widget);
    QTimer::singleShot(0, this, [this, target] {
        // Covered meanwhile by another box: answered when it is on top again.
        if (target && target->isVisible() && QApplication::activeModalWidget() == target) {
            respond(target);
        } else if (target && m_active == target) {
            // If box B covers A before this call and no look has run since, m_active is still A.
            // Cleared, it lets the next look find B, and A counts as a change once B closes.
            m_active = nullptr; // look again at the next tick
        }
    });
}

void ModalWatcher::respond(QWidget *widget)
{
    QPointer<QWidget> guard(widget);
    if (onShown) {
        onShown(widget);
    }
    // onShown may have closed and deleted the window; the queued answer then stays for the next
    // one.
    if (!guard) {
        return;
    }
    if (m_answers.empty()) {
        answerByDefault(widget);
        return;
    }
    // Taken off the queue before it runs, because an answer may open another modal window whose
    // nested loop comes back here for the next answer.
    const Answer answer = std::move(m_answers.front());
    m_answers.pop_front();
    answer(widget);
}

void ModalWatcher::answerByDefault(QWidget *widget)
{
    if (auto *box = qobject_cast<QMessageBox *>(widget)) {
        QAbstractButton *button = box->button(QMessageBox::Ok);
        if (!button) {
            button = box->defaultButton();
        }
        if (button) {
            button->click();
        } else {
            box->reject();
        }
    } else if (auto *dialog = qobject_cast<QDialog *>(widget)) {
        dialog->reject();
    } else {
        widget->close();
    }
}

ModalWatcher::Answer ModalWatcher::accept()
{
    return [](QWidget *widget) {
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            QAbstractButton *button =
                buttonWithRole(box, {QMessageBox::AcceptRole, QMessageBox::YesRole});
            if (!button) {
                button = box->defaultButton();
            }
            if (button) {
                button->click();
                return;
            }
        }
        // Also reached by a message box with neither a matching nor a default button. A widget
        // that is no dialog is left open.
        if (auto *dialog = qobject_cast<QDialog *>(widget)) {
            dialog->accept();
        }
    };
}

ModalWatcher::Answer ModalWatcher::reject()
{
    return [](QWidget *widget) {
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            QAbstractButton *button = box->escapeButton();
            // Used when the box reports no escape button.
            if (!button) {
                button = buttonWithRole(box, {QMessageBox::RejectRole, QMessageBox::NoRole});
            }
            if (button) {
                button->click();
                return;
            }
        }
        if (auto *dialog = qobject_cast<QDialog *>(widget)) {
            dialog->reject();
        } else {
            widget->close();
        }
    };
}

ModalWatcher::Answer ModalWatcher::enterText(const QString &text)
{
    return [text](QWidget *widget) {
        // Typed, not set: the field's length limit and validator apply as to a user.
        if (QLineEdit *field = textField(widget)) {
            field->clear();
            // insert() goes through the field's input checks, so the text may be cut or refused,
            // yet the dialog is still accepted.
            field->insert(text);
        } else if (auto *input = qobject_cast<QInputDialog *>(widget)) {
            input->setTextValue(text);
        }
        if (auto *dialog = qobject_cast<QDialog *>(widget)) {
            dialog->accept();
        }
    };
}

ModalWatcher::Answer ModalWatcher::chooseFile(const QString &path)
{
    return [path](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (!dialog) {
            qWarning("ModalWatcher::chooseFile: a %s is not a file dialog",
                     widget->metaObject()->className());
            answerByDefault(widget);
            return;
        }
        // This is the name field of Qt's own file dialog; where it isn't found, selectFile() has
        // to do.
        if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
            name->setText(path);
        } else {
            dialog->selectFile(path);
        }
        // accept() is protected in QFileDialog but public in QDialog, and the virtual call still
        // reaches the override.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog's own, which reads the name
    };
}

ModalWatcher::Answer ModalWatcher::pressKey(int qtKey)
{
    return [qtKey](QWidget *widget) {
        // The key need not close the window; if it stays the active one, no further answer
        // follows.
        QWidget *target = widget->focusWidget() ? widget->focusWidget() : widget;
        QTest::keyClick(target, Qt::Key(qtKey));
    };
}

ModalWatcher::Answer ModalWatcher::clickButton(const QString &nameOrText)
{
    return [nameOrText](QWidget *widget) {
        for (QAbstractButton *button : widget->findChildren<QAbstractButton *>()) {
            // Both names are compared whole and with case, so "Save" matches the caption "&Save"
            // but not "Save as". text() returns a copy, so the button keeps its '&'.
            if (button->objectName() == nameOrText
                || button->text().remove(QLatin1Char('&')) == nameOrText) {
                button->click();
                return;
            }
        }
        qWarning("ModalWatcher::clickButton: no button \"%s\" in a %s", qPrintable(nameOrText),
                 widget->metaObject()->className());
        answerByDefault(widget);
    };
}
