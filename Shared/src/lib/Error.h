#pragma once
// Error values of the update core: a message with the chain of causes beneath it, outermost first.
// Nothing in the update core throws; every operation returns a Result.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvan::update {

class Error {
 public:
  explicit Error(std::string message) : m_chain{std::move(message)} {}
  // `message` as context over `cause`.
  Error(std::string message, const Error& cause);

  // The retryable error of a broken connection, bare or over the error that broke it.
  static Error ConnectionInterrupted();
  static Error ConnectionInterrupted(const Error& cause);
  // The text of the operating system's error number.
  static Error System(int errnum);
  // The operation was stopped by its caller.
  static Error Cancelled();
  // A stop request while a failure was being retried: the failure stays as the cause, so that what kept
  // the run from finishing (a refused certificate, a status, an unreachable server) is still told.
  static Error Cancelled(const Error& last_failure);
  // An HTTP status the server answered with, kept so that callers can tell "gone" from other refusals.
  static Error HttpStatus(int status, const std::string& reason);

  const std::string& message() const { return m_chain.front(); }
  // Messages from the outermost to the innermost cause.
  const std::vector<std::string>& chain() const { return m_chain; }
  // True when this error is a broken connection (possibly over its cause), which a caller may retry.
  bool is_retryable() const { return m_kind == Kind::interrupted; }
  bool is_cancelled() const { return m_kind == Kind::cancelled; }
  // The HTTP status anywhere in the chain, 0 when there is none.
  int http_status() const { return m_http_status; }
  // The chain joined by ": ", as written to the error file.
  std::string full_text() const;

 private:
  enum class Kind { plain, interrupted, cancelled };
  std::vector<std::string> m_chain;
  Kind m_kind = Kind::plain;
  int m_http_status = 0;
};

extern const char* const kConnectionInterruptedText;
extern const char* const kCancelledText;

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_value(std::move(value)) {}
  Result(Error error) : m_value(std::move(error)) {}

  explicit operator bool() const { return m_value.index() == 0; }
  T* operator->() { return &std::get<0>(m_value); }
  T& operator*() & { return std::get<0>(m_value); }
  const T& operator*() const& { return std::get<0>(m_value); }
  const Error& error() const { return std::get<1>(m_value); }

 private:
  std::variant<T, Error> m_value;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}

  explicit operator bool() const { return !m_error; }
  const Error& error() const { return *m_error; }

 private:
  std::optional<Error> m_error;
};

using Status = Result<void>;

}  // namespace quorvan::update
