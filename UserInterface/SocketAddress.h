#pragma once
// The IPv4 address and port a stream connects to, kept as the 16-byte socket address the system takes.
#include <netinet/in.h>

#include <cstdint>

class CSocketAddress {
 public:
  CSocketAddress();
  ~CSocketAddress() = default;

  // Zeroes the whole address and sets the family to IPv4.
  void Clear();
  // A host starting with a decimal digit is read as a dotted address; anything else is looked up by name
  // (IPv4 only) and its first address is taken. A failed look-up returns false and leaves the port unset.
  bool Set(const char* host, int port);
  void SetPort(int port);

  const sockaddr_in& GetAddress() const { return m_address; }

 private:
  sockaddr_in m_address;
};
