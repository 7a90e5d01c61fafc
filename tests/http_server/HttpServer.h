#pragma once
// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for download tests. Each route answers a
// GET with a status and a body, or holds the connection open without answering until the server stops.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CTestHttpServer {
 public:
  struct SRoute {
    int status = 200;
    std::string body;
    bool hang = false;  // read the request, then never answer
  };

  CTestHttpServer();
  ~CTestHttpServer();
  CTestHttpServer(const CTestHttpServer&) = delete;
  CTestHttpServer& operator=(const CTestHttpServer&) = delete;

  // Listens on 127.0.0.1; the port is chosen by the system. False when no socket could be opened.
  bool Start();
  void Stop();
  uint16_t Port() const { return m_port; }
  std::string BaseUrl() const;

  void SetRoute(const std::string& path, SRoute route);
  // Request paths in arrival order (unknown paths are answered with 404).
  std::vector<std::string> Requests();

 private:
  void AcceptLoop();
  void Serve(int fd);

  int m_listen = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptThread;
  std::mutex m_mutex;
  std::condition_variable m_stopped;
  std::map<std::string, SRoute> m_routes;
  std::vector<std::string> m_requests;
  std::vector<std::thread> m_connections;
};
