#include "tcp_socket.h"

// What the socket does alike on every platform; the rest is in
// tcp_socket_posix.cpp and tcp_socket_win.cpp.

namespace serial {

TcpSocket::~TcpSocket()
{
    close();
}

bool TcpSocket::fail(std::uint32_t code)
{
    m_error = code;
    return false;
}

} // namespace serial
