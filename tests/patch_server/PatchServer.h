#pragma once
// Starts the scripted HTTPS patch server (patch_server.py) or nginx over a release folder, on 127.0.0.1
// with an ephemeral port and a certificate made for the run.
#include <filesystem>
#include <string>
#include <vector>

namespace quorvan::patch_server {

namespace fs = std::filesystem;

// A self-signed certificate for 127.0.0.1, made once per test program with the openssl tool.
struct TestCertificate {
  fs::path cert;
  fs::path key;
};
const TestCertificate& test_certificate();

struct RequestRecord {
  std::string path;
  std::string range;  // empty when the request had none
  int status = 0;
  long long sent = 0;
};

class PatchServer {
 public:
  // Serves `site_root`: the manifest at <site_root>/client-direct/client/manifest.json and the objects
  // under <site_root>/client-direct/objects/.
  explicit PatchServer(fs::path site_root);
  ~PatchServer();
  PatchServer(const PatchServer&) = delete;
  PatchServer& operator=(const PatchServer&) = delete;

  std::string base_url() const;
  const fs::path& ca_file() const { return test_certificate().cert; }
  // Replaces the fault scripts: a JSON object as described in patch_server.py.
  void script(const std::string& json);
  // Every request since the last clear_log(), in the order they arrived, once each has been answered.
  std::vector<RequestRecord> log();
  void clear_log();

 private:
  std::string control(const char* method, const std::string& path, const std::string& body);

  fs::path m_work;
  int m_port = 0;
  int m_pid = -1;
};

// nginx with its own configuration, certificate and loopback port, serving `site_root` as it is.
class NginxServer {
 public:
  explicit NginxServer(fs::path site_root);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  std::string base_url() const;
  const fs::path& ca_file() const { return test_certificate().cert; }
  static bool available();

 private:
  fs::path m_work;
  int m_port = 0;
  int m_pid = -1;
};

}  // namespace quorvan::patch_server
