/*
 * Moves received bytes from the port into the session's buffer and count, and appends them as text
 * for the caller. PollUnsolicited logs what arrives outside a command; a waiting command calls
 * PollPort itself.
 */
#include "link_session.h"

#include "render.h"

#include <cstring>

void LinkSession::ClearRxState()
{
    std::memset(m_rxBuffer, 0, sizeof m_rxBuffer);
    m_rxCount = 0;
}

void LinkSession::PollPort(std::string &rxText, bool hexAll)
{
    std::uint32_t waiting = 0;
    if (!m_backend.ClearCommError(m_comHandle, &waiting)) {
        NotePortFailure(LinkError::Kind::Poll);
        return;
    }
    serial::Sleep(10);
    if (waiting == 0) {
        return;
    }
    std::uint8_t received[RxCapacity];
    std::uint32_t n = 0;
    // Asks for a full buffer rather than the waiting count, so bytes that came during the sleep
    // are taken too.
    if (!m_backend.ReadFile(m_comHandle, received, RxCapacity, &n)) {
        NotePortFailure(LinkError::Kind::Poll);
        return;
    }
    if (n > RxCapacity) {
        return;
    }
    if (m_rxCount + n > RxCapacity) {
        m_rxCount = 0;
    }
    std::memcpy(m_rxBuffer + m_rxCount, received, n);
    m_rxCount += n;
    for (std::uint32_t i = 0; i < n; ++i) {
        RenderByte(rxText, received[i], hexAll);
    }
}

void LinkSession::PollUnsolicited()
{
    std::string text;
    if (m_pollEnabled) {
        PollPort(text, true);
    }
    if (!text.empty()) {
        m_console.LogLine("R: " + text);
    }
}
