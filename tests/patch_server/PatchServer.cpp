/*
 * Runs an HTTPS server as a child process over a folder of files, either a Python script that
 * tests can steer and query or nginx with a generated configuration. Both constructors make a
 * temporary work folder, fetch the shared certificate, spawn the child and wait until it is
 * reachable; both destructors terminate the child before deleting the folder. The script reports
 * its port through a file, whereas for nginx a port is picked beforehand and another is tried if
 * startup fails. Steering the script and reading its log both go through one blocking curl
 * request.
 */
#include "tests/patch_server/PatchServer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/TestPaths.h"
#include "tests/WaitUntil.h"

namespace quorvan::patch_server {
namespace {

fs::path make_temp_folder(const char* prefix) {
  // mkdtemp replaces the six X characters in place, so it needs this writable string, which
  // afterwards holds the folder's real name. Removing the folder is up to the caller.
  std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the child's pid, which the caller has to reap. A program that cannot be executed does
// not throw here: the child exits with 127 and the caller only notices that the server never comes
// up.
int spawn(const std::vector<std::string>& argv, const fs::path& output) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // stdout is redirected first and stderr then duplicated from it, so both streams end up in the
    // same output file.
    FILE* out = std::freopen(output.c_str(), "w", stdout);
    (void)out;
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // _exit skips the exit handlers and the stdio buffers copied from the test program by fork,
    // which must not run or be flushed a second time in the child.
    _exit(127);
  }
  return pid;
}

void stop(int& pid) {
  // kill with 0 or -1 would signal a whole group of processes, so those values must never reach
  // it. Setting pid to -1 afterwards makes a repeated call do nothing.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  // curl takes any count other than the one it offered as a write error and aborts the transfer.
  return size * count;
}

// A port that was free a moment ago, for servers that cannot report the one they chose.
int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// A completed TCP connection counts as an answer; no TLS handshake or request follows.
bool port_answers(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

struct CertificateFolder {
  // Members are initialised in declaration order, so the folder has to stay ahead of the
  // certificate, whose paths are built from it.
  fs::path folder = make_temp_folder("qv-patch-cert");
  TestCertificate certificate{folder / "cert.pem", folder / "key.pem"};
  CertificateFolder() {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        certificate.key.string() + " -out " + certificate.cert.string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
  }
  ~CertificateFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    fs::remove_all(folder, ec);
  }
};

}  // namespace

const TestCertificate& test_certificate() {
  // The first call generates the key pair and later calls reuse it. The folder lives until static
  // destruction at program exit, so the returned paths must not be used after that.
  static CertificateFolder folder;
  return folder.certificate;
}

PatchServer::PatchServer(fs::path site_root) : m_work(make_temp_folder("qv-patch-server")) {
  const auto& cert = test_certificate();
  const fs::path port_file = m_work / "port";
  m_pid = spawn({"/usr/bin/python3", QV_PATCH_SERVER_SCRIPT, "--root", site_root.string(), "--cert", cert.cert.string(),
                 "--key", cert.key.string(), "--port-file", port_file.string()},
                m_work / "server.log");
  // The port file's appearance is the ready signal. If it is still missing when the wait ends, the
  // exception carries the child's own output from server.log.
  qv_test::WaitUntil([&] { return fs::exists(port_file); }, qv_test::kHangLimit,
                     std::chrono::milliseconds(25));
  if (!fs::exists(port_file)) throw std::runtime_error("patch server did not start: " + read_text(m_work / "server.log"));
  m_port = std::stoi(read_text(port_file));
}

PatchServer::~PatchServer() {
  stop(m_pid);
  std::error_code ec;
  fs::remove_all(m_work, ec);
}

std::string PatchServer::base_url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/client-direct"; }

std::string PatchServer::control(const char* method, const std::string& path, const std::string& body) {
  CURL* curl = curl_easy_init();
  std::string response;
  const std::string url = "https://127.0.0.1:" + std::to_string(m_port) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file().c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  // CURLOPT_POSTFIELDS also switches the request to POST and keeps only the pointer, so body has
  // to outlive curl_easy_perform. Any other method string leaves curl's default GET.
  if (std::string(method) == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // Only transport failures throw. An HTTP error status still counts as success for curl here, and
  // its body is returned.
  if (rc != CURLE_OK) throw std::runtime_error(std::string("patch server control: ") + curl_easy_strerror(rc));
  return response;
}

void PatchServer::script(const std::string& json) { control("POST", "/__control", json); }
void PatchServer::clear_log() { control("POST", "/__control", "{\"clear_log\": true}"); }

std::vector<RequestRecord> PatchServer::log() {
  // The client may be done with an answer before the server's thread has noted what it sent: wait until
  // every logged request has been answered.
  nlohmann::json entries;
  qv_test::WaitUntil(
      [&] {
        // Each poll replaces the whole snapshot, so the records below are built from the last one
        // fetched.
        entries = nlohmann::json::parse(control("GET", "/__log", ""));
        for (const auto& e : entries)
          if (!e.at("done").get<bool>()) return false;
        return true;
      },
      qv_test::kHangLimit, std::chrono::milliseconds(5));
  std::vector<RequestRecord> records;
  for (const auto& e : entries) {
    RequestRecord r;
    r.path = e.at("path").get<std::string>();
    r.range = e.at("range").is_null() ? "" : e.at("range").get<std::string>();
    r.status = e.at("status").get<int>();
    r.sent = e.at("sent").get<long long>();
    records.push_back(r);
  }
  return records;
}

bool NginxServer::available() { return fs::exists("/usr/sbin/nginx"); }

NginxServer::NginxServer(fs::path site_root) : m_work(make_temp_folder("qv-nginx")) {
  const auto& cert = test_certificate();
  // A negative m_pid means no child is running, so the loop ends with the first attempt that
  // leaves one alive, or after five failures.
  for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt) {
    m_port = free_port();
    const fs::path conf = m_work / "nginx.conf";
    // With the daemon and master process off, nginx stays one foreground process, so m_pid is the
    // server itself. The temporary stream is closed at the end of the statement, which puts the
    // complete file on disk before nginx is spawned.
    std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << (m_work / "nginx.pid").string()
                        << ";\nerror_log " << (m_work / "error.log").string()
                        << " warn;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                        << "  client_body_temp_path " << m_work.string() << "/body;\n"
                        << "  proxy_temp_path " << m_work.string() << "/proxy;\n"
                        << "  fastcgi_temp_path " << m_work.string() << "/fastcgi;\n"
                        << "  uwsgi_temp_path " << m_work.string() << "/uwsgi;\n"
                        << "  scgi_temp_path " << m_work.string() << "/scgi;\n"
                        << "  types { application/json json; application/gzip gz; }\n"
                        << "  server {\n    listen 127.0.0.1:" << m_port << " ssl;\n"
                        << "    ssl_certificate " << cert.cert.string() << ";\n"
                        << "    ssl_certificate_key " << cert.key.string() << ";\n"
                        << "    root " << site_root.string() << ";\n  }\n}\n";
    m_pid = spawn({"/usr/sbin/nginx", "-e", (m_work / "error.log").string(), "-p", m_work.string(), "-c", conf.string()},
                  m_work / "nginx.out");
    bool up = false;
    qv_test::WaitUntil(
        [&] {
          int status = 0;
          // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has exited.
          // That call has also reaped it, so the pid must be forgotten and not signalled later.
          if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;  // the port was taken meanwhile: try another
            return true;
          }
          // The assignment keeps the outcome for the check after the wait, which needs to tell a
          // listening server from one that merely stayed alive.
          return up = port_answers(m_port);
        },
        qv_test::kHangLimit, std::chrono::milliseconds(25));
    // A child that runs but never answers is ended here; stop sets m_pid to -1, which lets the
    // loop try another port.
    if (m_pid > 0 && !up) stop(m_pid);
  }
  if (m_pid < 0) throw std::runtime_error("nginx did not start: " + read_text(m_work / "error.log"));
}

NginxServer::~NginxServer() {
  stop(m_pid);
  std::error_code ec;
  fs::remove_all(m_work, ec);
}

std::string NginxServer::base_url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/client-direct"; }

}  // namespace quorvan::patch_server
