#pragma once

#include "serial.h"

// The platform's backend, remembering the system's error of the last call on
// the port that failed. A port lost during a reply wait fails only the link's
// silent polls; the shell still owes the user the system's reason.
class PortWatch : public serial::Backend
{
public:
    std::uint32_t LastFailure() const { return m_lastFailure; }

    serial::Handle CreateFileA(const std::string &name) override
    {
        return m_native.CreateFileA(name);
    }
    bool GetCommState(serial::Handle h, serial::Dcb &dcb) override
    {
        return noted(m_native.GetCommState(h, dcb));
    }
    bool SetCommState(serial::Handle h, const serial::Dcb &dcb) override
    {
        return noted(m_native.SetCommState(h, dcb));
    }
    bool EscapeCommFunction(serial::Handle h, serial::Escape function) override
    {
        // A pseudo-terminal refuses these, and nobody looks at the result.
        return m_native.EscapeCommFunction(h, function);
    }
    bool GetCommTimeouts(serial::Handle h, serial::CommTimeouts &timeouts) override
    {
        return noted(m_native.GetCommTimeouts(h, timeouts));
    }
    bool SetCommTimeouts(serial::Handle h, const serial::CommTimeouts &timeouts) override
    {
        return noted(m_native.SetCommTimeouts(h, timeouts));
    }
    bool ClearCommError(serial::Handle h, std::uint32_t *inQueue) override
    {
        return noted(m_native.ClearCommError(h, inQueue));
    }
    bool ReadFile(serial::Handle h, void *buffer, std::uint32_t count, std::uint32_t *read) override
    {
        return noted(m_native.ReadFile(h, buffer, count, read));
    }
    bool WriteFile(serial::Handle h, const void *data, std::uint32_t count,
                   std::uint32_t *written) override
    {
        return noted(m_native.WriteFile(h, data, count, written));
    }
    bool CloseHandle(serial::Handle h) override { return m_native.CloseHandle(h); }
    std::uint32_t GetLastError() override { return m_native.GetLastError(); }

private:
    bool noted(bool ok)
    {
        if (!ok) {
            m_lastFailure = m_native.GetLastError();
        }
        return ok;
    }

    serial::Backend &m_native = serial::nativeBackend();
    std::uint32_t m_lastFailure = 0;
};
