// Installs a log callback that records every message for the duration of a test.
#pragma once

#include <string>
#include <vector>

#include "animation/Base.h"

namespace animation::testing {

struct logged_message {
  int32_t Type;
  int32_t Origin;
  std::string Text;
};

class log_capture {
 public:
  // The callback in place beforehand is saved first and put back by the destructor, so nested
  // captures must end in reverse order of creation. Record does not pass messages on to the saved
  // callback.
  log_capture() {
    GrannyGetLogCallback(&previous_);
    granny_log_callback callback{&log_capture::Record, this};
    GrannyInstallLogCallback(&callback);
  }
  ~log_capture() { GrannyInstallLogCallback(&previous_); }
  // The installed callback holds this object's address, so a copy would receive no messages, yet
  // its destructor would install the saved callback again.
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  const std::vector<logged_message>& Messages() const { return messages_; }
  bool Contains(const std::string& fragment) const {
    for (const auto& m : messages_)
      if (m.Text.find(fragment) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string all;
    for (const auto& m : messages_) all += m.Text + "\n";
    return all;
  }
  void Clear() { messages_.clear(); }

 private:
  static void Record(int32_t type, int32_t origin, const char*, int32_t, const char* message, void* user) {
    static_cast<log_capture*>(user)->messages_.push_back({type, origin, message});
  }
  granny_log_callback previous_{};
  std::vector<logged_message> messages_;
};

}  // namespace animation::testing
