#ifndef PTY_SWITCH_H
#define PTY_SWITCH_H

#include "pty_pair.h"
#include "switch_endpoint.h"

#include <QString>

#include <memory>

// The switch at the far end of a pseudo-terminal: the slave path stands for
// the COM port, the device model answers on the master side. The slave is
// raw from the start and held open here, so the terminal keeps its settings
// while the code under test opens and closes it.
class PtySwitch
{
public:
    PtySwitch();
    ~PtySwitch();

    PtySwitch(const PtySwitch &) = delete;
    PtySwitch &operator=(const PtySwitch &) = delete;

    // Check it first (QVERIFY2 with errorString()): without a terminal the
    // path is empty and the switch hears nothing.
    bool isValid() const { return m_valid; }
    QString errorString() const { return m_error; }

    QString path() const { return m_path; }     // the port name to use; kept after vanish()
    int slaveFd() const { return m_pty.slave; } // for tcgetattr() checks
    SwitchEndpoint &endpoint() { return *m_endpoint; }

    // Pulls the plug: the switch stops and the terminal goes away, so the
    // slave side sees end-of-file and EIO, and the path no longer opens.
    // endpoint() still tells what the switch heard until then.
    void vanish();
    bool hasVanished() const { return m_vanished; }

    // Waits, serving events, until the switch has received n frames in all.
    bool waitForFrames(int n, int timeoutMs = 5000);

private:
    PtyPair m_pty;
    QString m_path;
    bool m_valid = false;
    bool m_vanished = false;
    std::unique_ptr<SwitchEndpoint> m_endpoint;
    QString m_error;
};

// For every fixture: a missing terminal fails the test with the reason.
#define VERIFY_PTY(pty) QVERIFY2((pty).isValid(), qPrintable((pty).errorString()))

#endif // PTY_SWITCH_H
