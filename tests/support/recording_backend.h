#pragma once

#include "serial.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

// Passes every call to the native backend and records it as "Call" or
// "EscapeCommFunction(ClrRts)"; a call named in failures fails instead with
// the given error code, for the faults a pty cannot produce. Given to the
// LinkSession or the window under test.
class RecordingBackend : public serial::Backend
{
public:
    QStringList calls;
    std::string lastPortName;
    std::map<QString, std::uint32_t> failures;
    // Runs before each call is made, e.g. to stall it like a slow driver or
    // to throw through the command that made it.
    std::function<void(const QString &call)> beforeCall;

    serial::Handle CreateFileA(const std::string &name) override;
    bool GetCommState(serial::Handle h, serial::Dcb &dcb) override;
    bool SetCommState(serial::Handle h, const serial::Dcb &dcb) override;
    bool EscapeCommFunction(serial::Handle h, serial::Escape function) override;
    bool GetCommTimeouts(serial::Handle h, serial::CommTimeouts &timeouts) override;
    bool SetCommTimeouts(serial::Handle h, const serial::CommTimeouts &timeouts) override;
    bool ClearCommError(serial::Handle h, std::uint32_t *inQueue) override;
    bool ReadFile(serial::Handle h, void *buffer, std::uint32_t count,
                  std::uint32_t *read) override;
    bool WriteFile(serial::Handle h, const void *data, std::uint32_t count,
                   std::uint32_t *written) override;
    bool CloseHandle(serial::Handle h) override;
    std::uint32_t GetLastError() override;
    std::string LastErrorText() override;

private:
    bool fails(const QString &call);
    std::uint32_t injectedError = 0;
    bool injected = false;
};
