/*
 * Turns libcurl's callback-driven multi interface into blocking calls: send_request returns once
 * the response head is in, and HttpResponse::read then hands out the body piece by piece. Both go
 * through Transfer::pump, which drives curl until the wanted state is reached and applies the stop
 * check and the time limits on the way. The callbacks store head and body in the Transfer, which
 * the response owns and which stays attached to the client's multi handle, so a response must be
 * destroyed before its client. TransferBudget works above this and spreads one time limit over
 * several attempts.
 */
#include "Shared/src/client_update/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace quorvan::update {
namespace {

using Clock = std::chrono::steady_clock;
// Tested before a chunk is added, not after, so the waiting bytes can pass this by up to one curl
// chunk.
constexpr size_t kBufferLimit = 65536;
constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Runs once per process however many clients are built, also when several threads build their
// first client together.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // A blank string must leave here: substr with npos as its start would throw.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Failures of the request itself (connecting, sending, receiving, TLS, time-outs) are worth retrying;
// a request that could never work as built is not.
bool is_final_transfer_error(CURLcode code) {
  // Whatever is not listed counts as retryable, CURLE_OK included; send_request relies on that for
  // a transfer that ended without an error but also without a complete head.
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_WRITE_ERROR:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The state of one request, filled by curl's callbacks and read by pump and HttpResponse. Curl
// holds raw pointers to this object and to error_text, so it must keep its address until the easy
// handle is gone; moving the unique_ptr that owns it does not disturb that.
struct Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers_out = nullptr;
  std::chrono::milliseconds read_timeout{};
  uint64_t low_speed_limit = 0;
  std::chrono::milliseconds low_speed_time{};
  std::optional<Clock::time_point> deadline;
  std::function<Clock::time_point()> clock;
  // The bytes that came in the current low-speed window and the time spent waiting on the server in it.
  uint64_t window_bytes = 0;
  // Carries over from one read to the next, so a window can span many short reads.
  Clock::duration window_waited{};
  int status = 0;
  std::string reason;
  std::map<std::string, std::string> headers;
  bool head_done = false;
  std::string buffer;
  // Bytes before this position were already handed to the reader; pending() counts those after it.
  size_t buffer_pos = 0;
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  char error_text[CURL_ERROR_SIZE] = {};
  Clock::time_point last_activity{};
  // Stop checks are paced on the steady clock whatever clock measures the limits.
  Clock::time_point last_stop_check = Clock::now();

  ~Transfer() {
    if (easy) {
      // The easy handle leaves the multi handle before it is freed, as curl requires; this also
      // ends a transfer that is still running.
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_slist_free_all(headers_out);
  }

  size_t pending() const { return buffer.size() - buffer_pos; }
  Clock::time_point now() const { return clock ? clock() : Clock::now(); }

  // Curl calls this once per header line. The line is not null-terminated, hence the explicit
  // length.
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    t->window_bytes += length;
    std::string_view line(data, length);
    t->last_activity = t->now();
    if (line.substr(0, 5) == "HTTP/") {
      // A new response begins (after an interim 1xx one): "HTTP/1.1 206 Partial Content".
      t->headers.clear();
      // Status, reason and headers all start afresh, so nothing from an interim response is mixed
      // into the final one.
      t->head_done = false;
      size_t sp = line.find(' ');
      std::string rest = sp == std::string_view::npos ? std::string() : trim(line.substr(sp + 1));
      // For "HTTP/1.1 206 Partial Content" rest is "206 Partial Content", giving status 206 and
      // the reason after it. A line with no reason leaves it empty, and send_request fills it in.
      t->status = std::atoi(rest.substr(0, 3).c_str());
      t->reason = rest.size() > 3 ? trim(std::string_view(rest).substr(3)) : std::string();
    } else if (trim(line).empty()) {
      // The blank line after a 1xx head does not count, so pump goes on waiting for the final
      // response.
      if (t->status >= 200) t->head_done = true;
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      // Names are stored in lower case because header() looks them up exactly as given.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      // When a header is repeated, the last value wins.
      t->headers[name] = std::string(value);
    }
    // Any other count would make curl abort the transfer.
    return length;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Bounded memory: once a buffer's worth is waiting, the transfer pauses until the reader catches up.
    if (t->pending() >= kBufferLimit) {
      t->paused = true;
      // Curl keeps the refused chunk and delivers it again after read() resumes the transfer, so
      // no bytes are lost.
      return CURL_WRITEFUNC_PAUSE;
    }
    if (t->buffer_pos > 0 && t->buffer_pos == t->buffer.size()) {
      t->buffer.clear();
      t->buffer_pos = 0;
    }
    t->buffer.append(data, size * count);
    t->last_activity = t->now();
    t->window_bytes += size * count;
    return size * count;
  }

  Error transfer_error() const {
    std::string text = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(result));
    return Error(text);
  }

  // Drives the transfer until `ready` holds or it ends; polls the stop check and the time-out between
  // waits of at most 100 ms.
  template <class Ready>
  Status pump(Ready ready, const StopCheck& keep_going) {
    for (;;) {
      // A deadline holds even while bytes keep coming: a transfer that always has a little to hand on
      // is the one that would otherwise never end.
      if (!done && deadline && now() > *deadline) return Error("prazo da transferência esgotado");
      // Readiness is tested before any limit but the deadline, so bytes already buffered are
      // returned without asking keep_going or looking at the read time-out.
      if (ready() || done) return {};
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
        }
      }
      // Goes back to the top instead of returning, so that data which arrived after the deadline
      // still fails on it.
      if (ready() || done) continue;
      const auto real_now = Clock::now();
      if (keep_going && real_now - last_stop_check >= kPollInterval) {
        last_stop_check = real_now;
        if (!keep_going()) return Error::Cancelled();
      }
      const auto waiting_since = now();
      // Every header line and body chunk renews last_activity, so this measures silence, not the
      // length of the transfer.
      if (waiting_since - last_activity > read_timeout) return Error("tempo de espera do servidor esgotado");
      if (auto s = check_speed(); !s) return s;
      // Returns early when the socket has something to do; the 100 ms cap keeps the stop check and
      // the limits responsive on a silent connection.
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(kPollInterval.count()), nullptr);
      // Only time spent waiting on the server counts: a reader busy with what came, or a transfer
      // paused because it is full, is not the server's slowness.
      if (!paused) window_waited += now() - waiting_since;
    }
  }

  // Ends a transfer that keeps too low a speed for a whole window of waiting.
  Status check_speed() {
    if (low_speed_limit == 0 || low_speed_time.count() <= 0 || window_waited < low_speed_time) return {};
    // With a limit of 100 bytes a second and a window of 30000 ms, 3000 bytes are needed: 2999 end
    // the transfer, 3000 open a new window. Header bytes count as well.
    const uint64_t needed = low_speed_limit * static_cast<uint64_t>(low_speed_time.count()) / 1000;
    if (window_bytes < needed)
      return Error("transferência abaixo da velocidade mínima (" + std::to_string(window_bytes) + " bytes em " +
                   std::to_string(low_speed_time.count()) + " ms)");
    window_bytes = 0;
    window_waited = {};
    return {};
  }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
HttpResponse::~HttpResponse() = default;

int HttpResponse::status() const { return m_transfer->status; }
const std::string& HttpResponse::reason() const { return m_transfer->reason; }

std::string HttpResponse::status_text() const {
  const std::string number = std::to_string(m_transfer->status);
  return m_transfer->reason.empty() ? number : number + " " + m_transfer->reason;
}

std::optional<std::string> HttpResponse::header(const std::string& lower_name) const {
  auto it = m_transfer->headers.find(lower_name);
  if (it == m_transfer->headers.end()) return std::nullopt;
  return it->second;
}

std::optional<uint64_t> HttpResponse::content_length() const {
  auto value = header("content-length");
  // The largest 19-digit number, 9999999999999999999, still fits in 64 bits, so the loop below
  // cannot overflow; longer values are treated as absent.
  if (!value || value->empty() || value->size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
  }
  return n;
}

// Serves buffered bytes first and pumps only when there are none. `max` must be above 0, since a
// result of 0 means the end of the body.
Result<size_t> HttpResponse::read(char* out, size_t max, const StopCheck& keep_going) {
  Transfer& t = *m_transfer;
  if (t.pending() == 0 && t.paused) {
    // Cleared before the call because curl_easy_pause may deliver the held chunk at once, and
    // on_body may then set the flag again.
    t.paused = false;
    // The time spent paused was the reader's, so the read time-out starts over.
    t.last_activity = t.now();
    curl_easy_pause(t.easy, CURLPAUSE_CONT);
  }
  if (auto s = t.pump([&] { return t.pending() > 0; }, keep_going); !s) return s.error();
  if (t.pending() == 0) {
    // Reached only when the buffer is empty, so what arrived before a broken connection is still
    // handed out before the error.
    if (t.result != CURLE_OK) return t.transfer_error();
    return size_t(0);
  }
  const size_t n = std::min(max, t.pending());
  std::copy_n(t.buffer.data() + t.buffer_pos, n, out);
  t.buffer_pos += n;
  if (t.buffer_pos == t.buffer.size()) {
    t.buffer.clear();
    t.buffer_pos = 0;
  }
  return n;
}

HttpClient::HttpClient(HttpOptions options) : m_options(std::move(options)) {
  global_init();
  // All requests of this client share the handle and with it curl's pool of open connections, so a
  // later request to the same server can reuse one.
  m_multi = curl_multi_init();
}

HttpClient::~HttpClient() { curl_multi_cleanup(static_cast<CURLM*>(m_multi)); }

Result<std::unique_ptr<HttpResponse>> HttpClient::send_request(const std::string& url, std::optional<uint64_t> range_from,
                                                               const StopCheck& keep_going,
                                                               std::optional<std::chrono::milliseconds> deadline) {
  auto t = std::make_unique<Transfer>();
  t->multi = static_cast<CURLM*>(m_multi);
  t->read_timeout = m_options.read_timeout;
  t->low_speed_limit = m_options.low_speed_limit;
  t->low_speed_time = m_options.low_speed_time;
  t->clock = m_options.clock;
  // The read time-out runs from here, so it also covers connecting and sending until the first
  // header line arrives.
  t->last_activity = t->now();
  if (deadline && deadline->count() > 0) t->deadline = t->now() + *deadline;
  t->easy = curl_easy_init();
  if (!t->easy) return Error("falha ao preparar a requisição");
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Any other scheme in the URL fails as an unsupported protocol, which is not retried.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its time-outs, which would affect the whole process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_text);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  if (!m_options.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, m_options.ca_file.c_str());
  if (range_from) {
    // 1000 becomes "1000-", from byte 1000 to the end. A server may ignore the range and answer
    // 200 with the whole body, so callers must look at the status. Curl copies the string, so it
    // may go out of scope.
    const std::string range = std::to_string(*range_from) + "-";
    curl_easy_setopt(e, CURLOPT_RANGE, range.c_str());
  }
  if (curl_multi_add_handle(t->multi, e) != CURLM_OK) return Error("falha ao preparar a requisição");

  Transfer& tr = *t;
  if (auto s = tr.pump([&] { return tr.head_done; }, keep_going); !s) {
    // A cancel is passed on unwrapped, so that it is not taken for a broken connection and
    // retried.
    if (s.error().is_cancelled()) return s.error();
    return Error::ConnectionInterrupted(s.error());
  }
  if (!tr.head_done) {
    Error cause = tr.result != CURLE_OK ? tr.transfer_error() : Error("resposta incompleta do servidor");
    if (is_final_transfer_error(tr.result)) return cause;
    return Error::ConnectionInterrupted(cause);
  }
  // HTTP/2 and later send no reason phrase.
  if (tr.reason.empty()) tr.reason = standard_reason_phrase(tr.status);
  switch (tr.status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return Error::ConnectionInterrupted(Error::HttpStatus(tr.status, tr.reason));
    default:
      return std::make_unique<HttpResponse>(std::move(t));
  }
}

std::chrono::steady_clock::time_point HttpClient::now() const {
  return m_options.clock ? m_options.clock() : Clock::now();
}

TransferBudget::TransferBudget(const HttpClient& client, std::optional<std::chrono::milliseconds> limit)
    : m_client(client) {
  if (limit && limit->count() > 0) m_left = *limit;
}

std::optional<std::chrono::milliseconds> TransferBudget::start_attempt() {
  // Noted even without a limit; failed_attempt measures from here, so each attempt must begin with
  // this call.
  m_started = m_client.now();
  if (!m_left) return std::nullopt;
  // Rounded up, and never 0, which would mean no deadline at all.
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(*m_left), std::chrono::milliseconds(1));
}

// With 60000 ms left, an answered attempt that fails after 20000 ms leaves 40000; an unanswered
// one leaves all 60000. Since the deadline was rounded up, an attempt that hit it has spent at
// least what was left and becomes the final error.
Error TransferBudget::failed_attempt(bool answered, const Error& failure) {
  if (!m_left) return failure;
  const auto spent = m_client.now() - m_started;
  // Whether answered or not, an attempt that ran to the deadline found the time used up.
  if (spent >= *m_left) return Error::ServerTooSlow(failure);
  if (answered) *m_left -= spent;
  return failure;
}

// Splitting into quotient and remainder keeps the milliseconds without multiplying the whole size
// by 1000. 5000 bytes at 2048 a second give 2 * 1000 + 904 * 1000 / 2048 = 2441 ms, added to the
// allowance.
std::optional<std::chrono::milliseconds> object_deadline(const HttpOptions& options, uint64_t object_bytes) {
  if (options.object_floor_rate == 0) return std::nullopt;
  // Objects go up to tens of GiB: the product stays far inside 64 bits.
  const uint64_t at_floor = object_bytes / options.object_floor_rate * 1000 +
                            object_bytes % options.object_floor_rate * 1000 / options.object_floor_rate;
  return options.object_deadline_allowance + std::chrono::milliseconds(at_floor);
}

std::string standard_reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // An unlisted status keeps an empty reason, and status_text then shows the number alone.
    default: return {};
  }
}

}  // namespace quorvan::update
