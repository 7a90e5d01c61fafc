#pragma once
// Stand-ins the feature tests share: a text with fixed metrics (6 pixels a byte, 12 pixels a row, rows
// wrapped at the limit width), a source of them whose default font can be taken away, a script object
// that records the callbacks it gets, and a clock moved by hand.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/ErrorLog.h"
#include "features/FeatureText.h"
#include "features/ScriptCallback.h"

class CFixedText : public IFeatureText {
 public:
  static constexpr int32_t kGlyphWidth = 6;
  static constexpr int32_t kRowHeight = 12;

  void SetText(const char* text) override { m_text = text; }
  const std::string& GetText() const override { return m_text; }
  void SetDefaultFont() override { m_font = true; }
  void SetColor(uint32_t argb) override { m_color = argb; }
  void SetPosition(float x, float y) override {
    m_x = x;
    m_y = y;
  }
  void SetHorizontalAlign(uint8_t align) override { m_align = align; }
  void SetLimitWidth(float width) override { m_limitWidth = width; }
  void SetMultiLine(bool multiLine) override { m_multiLine = multiLine; }
  void Update() override { ++m_updates; }
  void Render(const STextClip* clip) override {
    ++m_renders;
    m_clipped = clip != nullptr;
    if (clip) m_clip = *clip;
  }
  void GetTextSize(int32_t* width, int32_t* height) const override {
    if (width) *width = int32_t(m_text.size()) * kGlyphWidth;
    if (height) *height = kRowHeight;
  }
  int32_t CountWrappedLines() const override {
    const double width = double(m_text.size()) * kGlyphWidth;
    if (!m_multiLine || !(m_limitWidth > 0) || width == 0) return 1;
    return int32_t(std::min(std::ceil(width / double(m_limitWidth)), 65535.0));
  }
  void Clear() override {
    m_text.clear();
    m_font = false;
    m_color = 0xFFFFFFFF;
    m_align = 1;
    m_multiLine = false;
  }

  std::string m_text;
  bool m_font = false;
  uint32_t m_color = 0xFFFFFFFF;
  float m_x = 0, m_y = 0;
  uint8_t m_align = 1;
  float m_limitWidth = 1600.0f;
  bool m_multiLine = false;
  int m_updates = 0;
  int m_renders = 0;
  bool m_clipped = false;
  STextClip m_clip;
};

class CFixedTextSource : public IFeatureTextSource {
 public:
  bool HasDefaultFont() override { return m_hasFont; }
  std::unique_ptr<IFeatureText> CreateText() override {
    ++m_created;
    return std::make_unique<CFixedText>();
  }

  bool m_hasFont = true;
  int m_created = 0;
};

inline CFixedText& Fixed(IFeatureText* text) { return *static_cast<CFixedText*>(text); }
inline CFixedText& Fixed(const std::unique_ptr<IFeatureText>& text) { return Fixed(text.get()); }

// Records each call as "Method(arg, arg)": integers in decimal, reals with two decimals, texts quoted.
class CRecordingCallback : public IScriptCallback {
 public:
  void Call(const char* method, const std::vector<ScriptCallbackArg>& args) override {
    std::string call = std::string(method) + "(";
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) call += ", ";
      if (const int32_t* n = std::get_if<int32_t>(&args[i])) {
        call += std::to_string(*n);
      } else if (const float* f = std::get_if<float>(&args[i])) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", double(*f));
        call += buffer;
      } else {
        call += "'" + std::get<std::string>(args[i]) + "'";
      }
    }
    m_calls.push_back(call + ")");
  }
  std::vector<std::string> m_calls;
};

struct SManualClock {
  int64_t now = 1000'000'000'000;  // a steady clock long after start-up
};

// Switches the general log on inside a fresh folder for the object's life, so that a test can read what
// was logged.
class CWorkingFolderLog {
 public:
  CWorkingFolderLog() : m_old(std::filesystem::current_path()) {
    m_dir = std::filesystem::temp_directory_path() /
            ("features-log-" + std::to_string(::getpid()) + "-" + std::to_string(ms_count++));
    std::filesystem::create_directories(m_dir);
    std::filesystem::current_path(m_dir);
    StartLogging(true);
  }
  ~CWorkingFolderLog() {
    StopLoggingForTest();
    std::filesystem::current_path(m_old);
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
  std::string Text() const {
    std::ifstream in(m_dir / "log.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static inline int ms_count = 0;
  std::filesystem::path m_old;
  std::filesystem::path m_dir;
};
