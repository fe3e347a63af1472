#include "pty_switch.h"

#include <QTest>

PtySwitch::PtySwitch()
{
    if (openRawPty(&m_pty, &m_error)) {
        m_path = m_pty.slavePath;
        m_endpoint = std::make_unique<SwitchEndpoint>(m_pty.master);
    } else {
        m_vanished = true;
        qWarning("PtySwitch: %s", qPrintable(m_error));
    }
}

PtySwitch::~PtySwitch()
{
    vanish();
}

void PtySwitch::vanish()
{
    if (m_endpoint) {
        m_endpoint->stop(); // before its descriptor closes
    }
    closePty(&m_pty);
    m_vanished = true;
}

bool PtySwitch::waitForFrames(int n, int timeoutMs)
{
    if (!m_endpoint) {
        return false;
    }
    return QTest::qWaitFor([&] { return m_endpoint->frames().size() >= n; }, timeoutMs);
}
