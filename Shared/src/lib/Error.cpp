/*
 * Builds the error values that carry a failure upward. Each layer wraps the error it received,
 * which puts its own message in front of the causes and keeps the HTTP status found below; the
 * named makers then set the kind on the finished chain.
 */
#include "Shared/src/lib/Error.h"

#include <system_error>

namespace quorvan::update {

const char* const kConnectionInterruptedText = "conexão com o servidor de atualização interrompida";

const char* const kCancelledText = "atualização cancelada";

const char* const kServerTooSlowText = "servidor de atualização lento demais";

// Apart from the case below, the cause's kind is not inherited: a broken connection wrapped in
// plain context is no longer retryable, while its status and messages stay readable.
Error::Error(std::string message, const Error& cause)
    : m_chain{std::move(message)}, m_http_status(cause.m_http_status) {
  m_chain.insert(m_chain.end(), cause.m_chain.begin(), cause.m_chain.end());
  // Nothing retries a slow server's failure, so it stays what it is under any context.
  if (cause.m_kind == Kind::too_slow) m_kind = Kind::too_slow;
}

Error Error::ConnectionInterrupted() {
  Error e(kConnectionInterruptedText);
  e.m_kind = Kind::interrupted;
  return e;
}

Error Error::ConnectionInterrupted(const Error& cause) {
  Error e(kConnectionInterruptedText, cause);
  e.m_kind = Kind::interrupted;
  return e;
}

Error Error::Cancelled() {
  Error e(kCancelledText);
  e.m_kind = Kind::cancelled;
  return e;
}

Error Error::Cancelled(const Error& last_failure) {
  Error e(kCancelledText, last_failure);
  e.m_kind = Kind::cancelled;
  return e;
}

Error Error::ServerTooSlow(const Error& last_failure) {
  Error e(kServerTooSlowText, last_failure);
  e.m_kind = Kind::too_slow;
  return e;
}

Error Error::HttpStatus(int status, const std::string& reason) {
  Error e("status HTTP " + std::to_string(status) + (reason.empty() ? "" : " " + reason));
  e.m_http_status = status;
  return e;
}

Error Error::System(int errnum) { return Error(std::generic_category().message(errnum)); }

std::string Error::full_text() const {
  std::string text;
  // The separator goes before every message but the first, so a chain of one comes out unchanged.
  for (size_t i = 0; i < m_chain.size(); ++i) {
    if (i) text += ": ";
    text += m_chain[i];
  }
  return text;
}

}  // namespace quorvan::update
