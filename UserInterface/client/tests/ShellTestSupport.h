#pragma once
// Shared pieces of the shell's tests: a temporary working folder, a driven program clock, and a
// window manager that records what the shell dispatched to it.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "UserInterface/ShellServices.h"

namespace shelltest {

namespace fs = std::filesystem;

// Makes a fresh folder the current directory for the scope and removes it afterwards.
class ScopedWorkFolder {
 public:
  ScopedWorkFolder();
  ~ScopedWorkFolder();
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
  fs::path m_previous;
};

// The program clock in whole milliseconds, moved only by the test.
class DrivenClock {
 public:
  DrivenClock();
  ~DrivenClock();
  void Advance(uint32_t ms);
  uint32_t Now() const;
};

void WriteFile(const fs::path& path, const std::string& bytes);
// Starts an X server of its own (Xvfb, no TCP) with one screen ("640x480x24"); returns its display name
// (":N") and sets pid, or returns "" when it cannot start. StopXvfb ends it.
std::string StartXvfb(const char* screen, pid_t* pid);
void StopXvfb(pid_t pid);
// An X server of a test suite's own that the video layer draws on. Start starts it and points the video
// layer at it (a video layer already up on another driver is shut first); Stop shuts the video layer,
// puts the former driver back and ends the server.
class CXvfbVideo {
 public:
  // The display's name (":N"), or "" when no server could be started.
  std::string Start(const char* screen);
  void Stop();
  bool Running() const { return m_pid > 0; }

 private:
  pid_t m_pid = 0;
  std::string m_previousDriver;
};
std::string ReadFile(const fs::path& path);

class RecordingWindowManager : public UI::IWindowManagerServices {
 public:
  std::vector<std::string> calls;
  bool takeWheel = false;
  uint32_t processFrameAdvance = 0;
  DrivenClock* clock = nullptr;

  void DispatchPressEscapeKey() override { calls.push_back("escape"); }
  void DispatchKeyDown(int32_t k) override { calls.push_back("keydown " + std::to_string(k)); }
  void DispatchKeyUp(int32_t k) override { calls.push_back("keyup " + std::to_string(k)); }
  void DispatchPressExitKey() override { calls.push_back("exit"); }
  void DispatchIMEKeyDown(uint32_t k) override { calls.push_back("imekey " + std::to_string(k)); }
  void NoteTextTyped() override { calls.push_back("typed"); }
  void NotePressedKey(int32_t k, uint32_t vk) override {
    calls.push_back("pressed " + std::to_string(k) + " " + std::to_string(vk));
  }
  // The pointer's positions the shell handed on, in order.
  std::vector<std::pair<int32_t, int32_t>> moves;
  void DispatchMouseMove(int32_t x, int32_t y) override { moves.emplace_back(x, y); }
  void DispatchMouseLeftButtonDown(int32_t x, int32_t y) override { calls.push_back(At("ldown", x, y)); }
  void DispatchMouseLeftButtonUp(int32_t x, int32_t y) override { calls.push_back(At("lup", x, y)); }
  void DispatchMouseLeftButtonDoubleClick(int32_t x, int32_t y) override { calls.push_back(At("ldouble", x, y)); }
  void DispatchMouseRightButtonDown(int32_t x, int32_t y) override { calls.push_back(At("rdown", x, y)); }
  void DispatchMouseRightButtonUp(int32_t x, int32_t y) override { calls.push_back(At("rup", x, y)); }
  void DispatchMouseMiddleButtonDown(int32_t x, int32_t y) override { calls.push_back(At("mdown", x, y)); }
  void DispatchMouseMiddleButtonUp(int32_t x, int32_t y) override { calls.push_back(At("mup", x, y)); }
  bool DispatchMouseWheel(int32_t x, int32_t y, int32_t delta) override {
    calls.push_back(At("wheel", x, y) + " " + std::to_string(delta));
    return takeWheel;
  }
  void StoreScreenResolution(int32_t w, int32_t h) override { m_w = w, m_h = h; }
  void SetScreenSize(int32_t w, int32_t h) override { m_w = w, m_h = h; }
  void GetScreenSize(int32_t* w, int32_t* h) override { *w = m_w, *h = m_h; }
  void GetMousePosition(int32_t* x, int32_t* y) override { *x = *y = 0; }
  void SetButtonPointerListener(std::function<void(int32_t, int32_t)> l) override { pointerListener = std::move(l); }
  std::function<void(int32_t, int32_t)> pointerListener;
  void ProcessFrame() override;
  void RenderTree() override {}
  // What the shell said of the window's place in the foreground, in order.
  std::vector<bool> foreground;
  void SetKeyboardForeground(bool inForeground) override { foreground.push_back(inForeground); }
  void DispatchIMEUpdate() override { calls.push_back("imeupdate"); }
  void DispatchIMEReturn() override { calls.push_back("imereturn"); }
  void DispatchIMEChangeCodePage() override { calls.push_back("imecodepage"); }

 private:
  static std::string At(const char* what, int32_t x, int32_t y) {
    return std::string(what) + " " + std::to_string(x) + "," + std::to_string(y);
  }
  int32_t m_w = 0, m_h = 0;
};

}  // namespace shelltest
