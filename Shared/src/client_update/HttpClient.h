#pragma once
// The patch server's HTTP client: GET with an optional byte range, the status line and headers known
// before the body, and the body read in bounded chunks. Redirects are not followed and certificates are
// verified against the system's trust store (or a CA file when one is set).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Shared/src/lib/Error.h"
#include "Shared/src/lib/Sha256.h"

namespace quorvan::update {

struct HttpOptions {
  std::chrono::milliseconds connect_timeout{8000};
  // Longest wait for the response head and for each chunk of the body.
  std::chrono::milliseconds read_timeout{12000};
  // The lowest speed a transfer may keep: fewer than low_speed_limit bytes a second, counted over each
  // low_speed_time spent waiting on the server, ends it. A server that sends a byte now and then is
  // never silent long enough for the read time-out. A limit of 0 turns the check off.
  uint64_t low_speed_limit{100};
  std::chrono::milliseconds low_speed_time{30000};
  // The longest the manifest may take, head and body, over all the attempts the server answered; 0: no
  // deadline.
  std::chrono::milliseconds manifest_deadline{60000};
  // The longest an object may take, head and body, over all the attempts the server answered: this
  // allowance plus the time the object's bytes take at the floor rate. A server that keeps just above the
  // lowest speed, or whose attempts each bring a little, cannot hold the update for hours; an honest slow
  // line gets all the time its size needs. A rate of 0: no deadline.
  std::chrono::milliseconds object_deadline_allowance{60000};
  uint64_t object_floor_rate{2048};
  std::string ca_file;
  // The clock the time-outs, the lowest speed and the deadlines are measured on; the steady clock when
  // empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

// The time an object of this many compressed bytes may take; nothing when it has no deadline.
std::optional<std::chrono::milliseconds> object_deadline(const HttpOptions& options, uint64_t object_bytes);

struct Transfer;

class HttpResponse {
 public:
  explicit HttpResponse(std::unique_ptr<Transfer> transfer);
  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  int status() const;
  const std::string& reason() const;
  // The status number followed by its reason phrase when there is one: "206 Partial Content".
  std::string status_text() const;
  // A header by its lower-case name.
  std::optional<std::string> header(const std::string& lower_name) const;
  // The announced body length; nothing when absent or not a plain decimal number.
  std::optional<uint64_t> content_length() const;
  // Up to `max` bytes of the body, 0 at its end. A transfer failure or time-out is an error; a false
  // `keep_going` is a cancel.
  Result<size_t> read(char* out, size_t max, const StopCheck& keep_going);

 private:
  std::unique_ptr<Transfer> m_transfer;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends a GET and waits for the response head. Broken connections, time-outs and the statuses 408,
  // 429, 500, 502, 503 and 504 come back as retryable errors; every other status as a response.
  // A deadline, when given, bounds the whole transfer: the head and every read of the body.
  Result<std::unique_ptr<HttpResponse>> send_request(const std::string& url, std::optional<uint64_t> range_from,
                                                     const StopCheck& keep_going,
                                                     std::optional<std::chrono::milliseconds> deadline = std::nullopt);
  const HttpOptions& options() const { return m_options; }
  // The time on the clock the transfers are measured on.
  std::chrono::steady_clock::time_point now() const;

 private:
  HttpOptions m_options;
  void* m_multi = nullptr;
};

// The time a download may take over its attempts. What is bounded is the time the server spends
// answering: attempts that find no server (it cannot be reached, sends no head, or answers that it is
// busy) are broken connections that take nothing from it; attempts it answers, however they end, use it
// up. Each attempt has what is left as its deadline, and one that runs to it, answered or not, ends the
// download as too slow.
class TransferBudget {
 public:
  // Nothing or 0: no bound.
  TransferBudget(const HttpClient& client, std::optional<std::chrono::milliseconds> limit);
  // An attempt begins: its deadline is what is left.
  std::optional<std::chrono::milliseconds> start_attempt();
  // The attempt failed with a retryable `failure`; `answered` when the server answered it. The failure
  // as it is, or the final "too slow" over it once the time is used up.
  Error failed_attempt(bool answered, const Error& failure);

 private:
  const HttpClient& m_client;
  std::optional<std::chrono::steady_clock::duration> m_left;
  std::chrono::steady_clock::time_point m_started{};
};

// The standard reason phrase of a status, for protocols whose status line carries none.
std::string standard_reason_phrase(int status);

}  // namespace quorvan::update
