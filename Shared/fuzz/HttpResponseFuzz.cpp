// HTTP responses from the patch server: the bytes are served as they are, status line, headers and body,
// by a loopback server, and the update core's client reads the head and then the body as it would
// during a download.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Shared/src/client_update/HttpClient.h"

using namespace quorvan::update;

namespace {

std::mutex g_mutex;
std::string g_response;  // what the server answers to the next request

// Accepts one connection at a time, reads the request head and answers with the current bytes.
void Serve(int listener) {
  for (;;) {
    const int peer = ::accept(listener, nullptr, nullptr);
    if (peer < 0) continue;
    std::string request;
    char chunk[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const ssize_t got = ::recv(peer, chunk, sizeof(chunk), 0);
      if (got <= 0) break;
      request.append(chunk, static_cast<size_t>(got));
    }
    std::string response;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      response = g_response;
    }
    for (size_t sent = 0; sent < response.size();) {
      const ssize_t n = ::send(peer, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::shutdown(peer, SHUT_WR);
    ::close(peer);
  }
}

// The server's port, started on first use.
int ServerPort() {
  static const int port = [] {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 8) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      __builtin_trap();
    std::thread(Serve, listener).detach();
    return static_cast<int>(ntohs(address.sin_port));
  }();
  return port;
}

size_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string url = "http://127.0.0.1:" + std::to_string(ServerPort()) + "/release/files/a.bin";
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_response.assign(reinterpret_cast<const char*>(data), size);
  }
  HttpOptions options;
  options.connect_timeout = std::chrono::milliseconds(2000);
  options.read_timeout = std::chrono::milliseconds(2000);
  // A client per input: no connection is kept from one input to the next.
  HttpClient client(options);
  auto response = client.send_request(url, std::optional<uint64_t>(16), {});
  if (!response) return 0;
  HttpResponse& r = **response;
  g_sink += static_cast<size_t>(r.status()) + r.reason().size() + r.status_text().size();
  for (const char* name : {"content-length", "content-range", "content-type", "etag", "location"})
    if (auto value = r.header(name)) g_sink += value->size();
  if (auto length = r.content_length()) g_sink += static_cast<size_t>(*length);
  char buffer[4096];
  for (size_t total = 0; total <= size;) {
    auto n = r.read(buffer, sizeof(buffer), {});
    if (!n || *n == 0) break;
    total += *n;
  }
  return 0;
}
