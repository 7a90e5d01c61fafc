/*
 * Serves canned answers on the loopback interface, with one accept thread and one further thread
 * for each connection. Start binds the socket and launches the accept loop, which hands each
 * accepted descriptor to Serve; that reads the request head, logs the path and replies from the
 * route table or with 404. One mutex guards the routes, the request log and the connection list,
 * while an atomic flag and a condition variable tell the threads to finish. Stop joins them all,
 * and the destructor calls it.
 */
#include "tests/http_server/HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

CTestHttpServer::CTestHttpServer() = default;

CTestHttpServer::~CTestHttpServer() { Stop(); }

bool CTestHttpServer::Start() {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel choose a free port; getsockname then writes the chosen one back into
  // addr.
  addr.sin_port = 0;
  socklen_t length = sizeof(addr);
  if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(m_listen, 16) != 0 ||
      ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ::close(m_listen);
    m_listen = -1;
    return false;
  }
  m_port = ntohs(addr.sin_port);
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void CTestHttpServer::Stop() {
  if (m_listen < 0) return;
  {
    // Setting the flag under the mutex keeps a hanging Serve from testing it, then missing the
    // notification just before it starts to wait.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_stopped.notify_all();
  m_acceptThread.join();
  ::close(m_listen);
  m_listen = -1;
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The list is moved out and joined without the lock, because Serve needs the mutex to finish.
    // The accept thread has already ended, so nothing more is added.
    connections.swap(m_connections);
  }
  for (std::thread& t : connections) t.join();
}

std::string CTestHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void CTestHttpServer::SetRoute(const std::string& path, SRoute route) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_routes[path] = std::move(route);
}

std::vector<std::string> CTestHttpServer::Requests() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void CTestHttpServer::AcceptLoop() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    // The 20 ms timeout bounds how long a stop request can go unnoticed while no client connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connections.emplace_back([this, fd] { Serve(fd); });
  }
}

void CTestHttpServer::Serve(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) {
      if (m_stop) break;
      continue;
    }
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
  }
  std::string path;
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the two characters from 4,
  // "/a". Without two spaces the path stays empty and is still logged.
  size_t first = request.find(' ');
  size_t second = first == std::string::npos ? first : request.find(' ', first + 1);
  if (second != std::string::npos) path = request.substr(first + 1, second - first - 1);

  SRoute route;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_requests.push_back(path);
    auto it = m_routes.find(path);
    if (it == m_routes.end()) {
      route.status = 404;
      route.body = "not found";
    } else {
      route = it->second;
    }
    if (route.hang) {
      m_stopped.wait(lock, [this] { return m_stop.load(); });
      ::close(fd);
      return;
    }
  }
  std::string head = "HTTP/1.1 " + std::to_string(route.status) + (route.status < 400 ? " OK" : " Error") +
                     "\r\nContent-Length: " + std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n";
  std::string reply = head + route.body;
  size_t sent = 0;
  while (sent < reply.size()) {
    // One send may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a vanished
    // client into an error return instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::close(fd);
}
