#include "pty_switch.h"

#include <QTest>

PtySwitch::PtySwitch()
{
    m_valid = openRawPty(&m_pty, &m_error);
    if (m_valid) {
        m_path = m_pty.slavePath;
    } else {
        m_vanished = true;
        qWarning("PtySwitch: %s", qPrintable(m_error));
    }
    // Without a terminal the switch serves no line (descriptor -1): a test
    // that goes on regardless fails on what it sees, it does not crash.
    m_endpoint = std::make_unique<SwitchEndpoint>(m_pty.master);
}

PtySwitch::~PtySwitch()
{
    vanish();
}

void PtySwitch::vanish()
{
    m_endpoint->stop(); // before its descriptor closes
    closePty(&m_pty);
    m_vanished = true;
}

bool PtySwitch::waitForFrames(int n, int timeoutMs)
{
    return m_valid && QTest::qWaitFor([&] { return m_endpoint->frames().size() >= n; }, timeoutMs);
}
