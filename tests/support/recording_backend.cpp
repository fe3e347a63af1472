/*
 * Puts a recording and fault-injecting layer in front of the native serial port code. Each port
 * operation first goes through fails(), which logs the call's name and decides whether it is to
 * fail; only when it is not does the call reach the native backend. The two error queries are not
 * logged: they answer for the latest logged call, with the injected error or the native one, so
 * they have to be asked before the next operation.
 */
#include "recording_backend.h"

namespace {
serial::Backend &native()
{
    return serial::nativeBackend();
}

const char *escapeName(serial::Escape function)
{
    switch (function) {
    case serial::Escape::SetDtr:
        return "SetDtr";
    case serial::Escape::SetRts:
        return "SetRts";
    case serial::Escape::ClrRts:
        return "ClrRts";
    case serial::Escape::ClrDtr:
        return "ClrDtr";
    }
    return "?";
}
} // namespace

// The look-up comes after beforeCall, so the hook can add or remove a failure for the very call it
// is told of. If the hook throws, the call is already in the list, but the native backend is not
// reached and injected still describes the call before.
bool RecordingBackend::fails(const QString &call)
{
    calls << call;
    if (beforeCall) {
        beforeCall(call);
    }
    const auto failure = failures.find(call);
    injected = failure != failures.end();
    if (injected) {
        injectedError = failure->second;
    }
    return injected;
}

serial::Handle RecordingBackend::CreateFileA(const std::string &name)
{
    lastPortName = name;
    return fails(QStringLiteral("CreateFileA")) ? serial::InvalidHandle
                                                : native().CreateFileA(name);
}

bool RecordingBackend::GetCommState(serial::Handle h, serial::Dcb &dcb)
{
    return !fails(QStringLiteral("GetCommState")) && native().GetCommState(h, dcb);
}

bool RecordingBackend::SetCommState(serial::Handle h, const serial::Dcb &dcb)
{
    return !fails(QStringLiteral("SetCommState")) && native().SetCommState(h, dcb);
}

bool RecordingBackend::EscapeCommFunction(serial::Handle h, serial::Escape function)
{
    // The function's name is part of the key: a failure set for "EscapeCommFunction(ClrRts)" stops
    // ClrRts and lets SetRts through.
    const QString call = QStringLiteral("EscapeCommFunction(%1)").arg(escapeName(function));
    return !fails(call) && native().EscapeCommFunction(h, function);
}

bool RecordingBackend::GetCommTimeouts(serial::Handle h, serial::CommTimeouts &timeouts)
{
    return !fails(QStringLiteral("GetCommTimeouts")) && native().GetCommTimeouts(h, timeouts);
}

bool RecordingBackend::SetCommTimeouts(serial::Handle h, const serial::CommTimeouts &timeouts)
{
    return !fails(QStringLiteral("SetCommTimeouts")) && native().SetCommTimeouts(h, timeouts);
}

bool RecordingBackend::ClearCommError(serial::Handle h, std::uint32_t *inQueue)
{
    return !fails(QStringLiteral("ClearCommError")) && native().ClearCommError(h, inQueue);
}

bool RecordingBackend::ReadFile(serial::Handle h, void *buffer, std::uint32_t count,
                                std::uint32_t *read)
{
    return !fails(QStringLiteral("ReadFile")) && native().ReadFile(h, buffer, count, read);
}

bool RecordingBackend::WriteFile(serial::Handle h, const void *data, std::uint32_t count,
                                 std::uint32_t *written)
{
    return !fails(QStringLiteral("WriteFile")) && native().WriteFile(h, data, count, written);
}

// An injected failure skips the native close, so the handle stays open.
bool RecordingBackend::CloseHandle(serial::Handle h)
{
    return !fails(QStringLiteral("CloseHandle")) && native().CloseHandle(h);
}

std::uint32_t RecordingBackend::GetLastError()
{
    return injected ? injectedError : native().GetLastError();
}

std::string RecordingBackend::LastErrorText()
{
    return injected ? serial::SystemMessage(injectedError) : native().LastErrorText();
}
