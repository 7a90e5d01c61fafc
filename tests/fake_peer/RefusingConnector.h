#pragma once
// A connector for every stream that opens nothing: each connect fails as a refused one does, and the
// addresses asked for are kept. Fuzz targets install it so that no input can reach out to the network.
#include <arpa/inet.h>

#include <cerrno>
#include <string>
#include <vector>

#include "UserInterface/network/NetworkStream.h"

namespace fake_peer {

// "a.b.c.d:port" of every connect asked for since RefuseConnections.
inline std::vector<std::string>& RefusedConnects() {
  static std::vector<std::string> refused;
  return refused;
}

inline void RefuseConnections() {
  RefusedConnects().clear();
  CNetworkStream::SetConnector([](const sockaddr_in& address) {
    char host[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof(host));
    // Bounded: a fuzz run may ask for millions.
    if (RefusedConnects().size() < 64)
      RefusedConnects().push_back(std::string(host) + ":" + std::to_string(ntohs(address.sin_port)));
    errno = ECONNREFUSED;
    return -1;
  });
}

}  // namespace fake_peer
