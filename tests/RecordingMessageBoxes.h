#pragma once
// A stand-in for the boxes a person answers: each box asked for is kept, and answered at once (or, made
// so, refused as a desktop without a display refuses it). Installed for a scope, it puts back the boxes
// the program had.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/EscapedText.h"
#include "platform/os/MessageBox.h"

namespace qv_test {

class CRecordingMessageBoxes : public os::IMessageBoxes {
 public:
  struct SBox {
    os::EMessageBoxKind kind;
    std::string caption, text;
    void* owner;
  };

  // `answered`: whether each box counts as shown and closed. `echo`: each box is also written to stderr
  // as the line "[box] caption: text" (its control characters escaped), for a program whose boxes a test
  // reads from its output.
  explicit CRecordingMessageBoxes(bool answered = true, bool echo = false)
      : m_answered(answered), m_echo(echo) {
    m_before = os::SetMessageBoxes(this);
  }
  ~CRecordingMessageBoxes() override { os::SetMessageBoxes(m_before); }
  CRecordingMessageBoxes(const CRecordingMessageBoxes&) = delete;
  CRecordingMessageBoxes& operator=(const CRecordingMessageBoxes&) = delete;

  bool Show(os::EMessageBoxKind kind, const char* caption, const char* text, void* owner) override {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_boxes.push_back({kind, caption, text, owner});
    }
    if (m_echo) {
      std::string line = "[box] ";
      os::AppendEscaped(line, caption, 1 << 16, false);
      line += ": ";
      os::AppendEscaped(line, text, 1 << 16, false);
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
    return m_answered;
  }

  std::vector<SBox> Boxes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_boxes;
  }

 private:
  const bool m_answered, m_echo;
  os::IMessageBoxes* m_before = nullptr;
  mutable std::mutex m_lock;
  std::vector<SBox> m_boxes;
};

}  // namespace qv_test
