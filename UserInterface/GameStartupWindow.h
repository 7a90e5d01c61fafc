#pragma once
// The small borderless window shown before the game: it runs the update core on a worker thread, shows
// the phase, a progress bar, counters and the download speed, and when the core is done lets the game
// start, hands over to the applier, or waits in an error state with a retry button.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/canvas/Canvas.h"

struct SDL_Window;

class CGameStartupWindow {
 public:
  using CoreEntry = int32_t (*)(const uint16_t* path, size_t length, int32_t mode,
                                int32_t (*callback)(uint32_t, uint64_t, uint64_t, uint64_t, void*), void* user);

  static constexpr int kDesignWidth = 976;
  static constexpr int kDesignHeight = 548;
  static constexpr int IDCANCEL = 2;
  static constexpr int ID_RETRY = 101;
  static constexpr int ID_MINIMIZE = 102;
  static constexpr int ID_CLOSE = 103;
  static constexpr uint32_t PROGRESS_TIMER_ID = 0x8001;
  static constexpr uint32_t WM_UPDATE_FINISHED = 0x8002;

  explicit CGameStartupWindow(std::filesystem::path executablePath);
  ~CGameStartupWindow();
  CGameStartupWindow(const CGameStartupWindow&) = delete;
  CGameStartupWindow& operator=(const CGameStartupWindow&) = delete;

  // Shows the window and runs it until it closes; true when the game may start. False with a
  // FailureMessage when the window cannot be shown at all.
  bool Run(void* instance);
  // Why Run could not show the window (no display, the video system failed); empty otherwise.
  const std::string& FailureMessage() const { return m_failure; }

  // ---- The window's behaviour, driven by Run's event loop (and directly by tests). ----

  // min(1, work-area width / 1026, work-area height / 598).
  static float ComputeScale(int workWidth, int workHeight);
  // The counter line for a phase ("%llu de %llu arquivos" or sizes in B, KB or MB); empty when total is 0.
  static std::wstring FormatCounter(uint32_t phase, uint64_t value, uint64_t total);
  static std::wstring FormatSpeed(uint64_t bytesPerSecond);
  // The whole percent of value over total, with "%"; total must not be 0.
  static std::wstring FormatPercentage(uint64_t value, uint64_t total);

  void StartWorker();
  static int32_t OnUpdateProgress(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra, void* user);
  void OnTimer(uint64_t nowMs);
  void OnCommand(int id);
  void OnUpdateFinished(int32_t result);
  // Closing: the core is told to stop and the window goes away.
  void Close();
  // What Run does once its loop has ended: stop the core and wait for the worker.
  void Shutdown();
  // True where the window can be dragged (window pixels).
  bool IsCaption(int x, int y) const;
  // One event of the window (an SDL_Event): pointer and keyboard on the buttons, closing, repaints and
  // the worker's result.
  void HandleEvent(const void* event, SDL_Window* window);

  // Loads the embedded pictures, fonts and texts. False when a font is missing.
  bool LoadResources();
  // Sets the scale and lays out the window and its buttons for it.
  void Layout(float scale);
  void DrawBackground();
  struct SPaintReport {
    canvas::PixelBounds title, state, percentage, counter, hint, speed, errorText;
  };
  // Draws a whole frame, buttons included, into a bitmap of the window's size.
  SPaintReport Paint(canvas::Bitmap& frame, uint64_t tickMs);

  // ---- Replaceable collaborators and state queries, for tests. ----
  void SetCoreEntry(CoreEntry entry) { m_coreEntry = entry; }
  void SetHandOver(std::function<bool(const std::filesystem::path&)> handOver) { m_handOver = std::move(handOver); }
  // Receives the worker's result in place of the posted window event.
  void SetResultPoster(std::function<void(int32_t)> post) { m_postResult = std::move(post); }
  void SetProgress(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra);
  void SetErrorMode(bool on) { m_errorMode = on; }
  bool IsRetryVisible() const { return m_buttons[0].visible; }
  bool IsRetryNow();
  bool IsErrorMode() const { return m_errorMode; }
  // What the error state says under its title.
  const std::wstring& ErrorText() const { return Text(m_errorText); }
  bool IsDestroyed() const { return m_destroyed; }
  bool IsTimerRunning() const { return m_timerRunning; }
  bool IsWorkerJoinable() const { return m_worker.joinable(); }
  bool StartGame() const { return m_startGame; }
  std::optional<uint64_t> Speed() const;
  int width() const { return m_width; }
  int height() const { return m_height; }
  int FocusedButton() const { return m_focus >= 0 ? m_buttons[size_t(m_focus)].id : 0; }

 private:
  struct SButton {
    int id;
    canvas::RectF design;
    std::wstring label;
    bool visible = true;
    int x = 0, y = 0, w = 0, h = 0;  // window pixels
    bool hot = false, pressed = false;
  };

  void UpdateWorkerMain();
  void DrawButton(const SButton& button, canvas::Bitmap& target) const;
  void SetRetryVisible(bool visible);
  int ButtonAt(int x, int y) const;
  void MoveFocus(int step);
  void Invalidate() { m_invalid = true; }
  const std::wstring& Text(int id) const;
  void Present(SDL_Window* window);

  std::filesystem::path m_executablePath;
  std::string m_failure;
  std::atomic<bool> m_stop{false};
  std::mutex m_progressMutex;
  uint32_t m_phase = 0;
  uint64_t m_value = 0, m_total = 0, m_extra = 0;
  bool m_retryNow = false;
  uint64_t m_speedReferenceTick = 0, m_speedReferenceBytes = 0;
  uint64_t m_bytesPerSecond = 0;
  bool m_speedValid = false;
  std::thread m_worker;
  bool m_startGame = false;
  bool m_errorMode = false;
  int m_errorText = 4006;  // what the error state says

  float m_scale = 1.0f;
  int m_width = kDesignWidth, m_height = kDesignHeight;
  std::optional<canvas::Bitmap> m_picture, m_logo;
  canvas::FontCollection m_fonts;
  canvas::Bitmap m_background;
  canvas::Bitmap m_frame;  // what the window shows, redrawn in place on every paint
  std::map<int, std::wstring> m_texts;
  SButton m_buttons[3];
  int m_focus = -1;
  int m_pressedButton = -1;

  bool m_destroyed = false;
  bool m_invalid = true;
  bool m_timerRunning = false;
  uint64_t m_nextTick = 0;
  uint32_t m_finishedEvent = 0;

  CoreEntry m_coreEntry;
  std::function<bool(const std::filesystem::path&)> m_handOver;
  std::function<void(int32_t)> m_postResult;
};
