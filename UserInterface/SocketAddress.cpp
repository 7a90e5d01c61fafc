/*
 * Builds an IPv4 socket address from a host and port, parsing hosts that start with a digit as
 * dotted numbers and resolving others by name, which can block.
 */
#include "UserInterface/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

CSocketAddress::CSocketAddress() { Clear(); }

void CSocketAddress::Clear() {
  std::memset(&m_address, 0, sizeof(m_address));
  m_address.sin_family = AF_INET;
}

bool CSocketAddress::Set(const char* host, int port) {
  if (!host) return false;
  if (host[0] >= '0' && host[0] <= '9') {
    m_address.sin_addr.s_addr = inet_addr(host);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    // The AF_INET hint makes this cast valid; only the first result is used.
    m_address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  SetPort(port);
  return true;
}

void CSocketAddress::SetPort(int port) { m_address.sin_port = htons(static_cast<uint16_t>(port)); }

