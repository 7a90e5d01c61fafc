/*
 * Shows a borderless startup window while an update runs on a worker thread, and tells the caller
 * whether to start the game. Run prepares SDL, the layout and the background, starts the worker,
 * then loops over timer, painting and events until m_destroyed is set. The worker reports through
 * OnUpdateProgress, which stores its numbers under m_progressMutex for OnTimer and Paint to read
 * on the window's thread. Its result comes back as a queued event and ends in OnUpdateFinished,
 * which either closes the window or enters error mode with a retry button. Since the worker uses
 * this object, it must be joined before the object goes away.
 */
#include "UserInterface/GameStartupWindow.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "Shared/src/client_update/UpdateEntry.h"
#include "Shared/src/lib/Utf8.h"
#include "UserInterface/LauncherResources.h"
#include "UserInterface/LauncherStrings.h"
#include "UserInterface/StartupLauncher.h"
#include "platform/os/Clock.h"
#include "platform/os/ProgramThread.h"

namespace fs = std::filesystem;
using canvas::Align;
using canvas::Brush;
using canvas::RectF;

namespace {

// The top byte is opacity. Fades below reuse these colours with a lower one: 0x00DFB566 is kGold
// fully transparent.
constexpr canvas::Argb kCream = 0xFFF7EED9;
constexpr canvas::Argb kGold = 0xFFDFB566;
constexpr canvas::Argb kMuted = 0xFFAEB9AB;
constexpr canvas::Argb kError = 0xFFE79781;
constexpr canvas::Argb kTrack = 0xFF38423B;

const char* const kCinzel = "Cinzel";
const char* const kInterSemiBold = "Inter SemiBold";
const char* const kInterMedium = "Inter Medium";

// The 15 texts the window caches, and the two caption-button labels.
constexpr int kTextIds[] = {4001, 4002, 4003, 4004, 4022, 4005, 4006, 4024, 4023,
                            4007, 4015, 4018, 4019, 4020, 4021, 4016, 4017};

// Indexed by phase, 0 to 4, so the order matters; Paint clamps larger phases to the last entry.
constexpr int kStateTextByPhase[] = {4001, 4002, 4003, 4004, 4022};

// N counts wide characters including the terminator. The format comes from the launcher's strings,
// so its conversions must match the argument types that the callers pass.
template <size_t N, typename... Args>
std::wstring Format(const std::wstring& format, Args... args) {
  wchar_t buffer[N];
  const int n = std::swprintf(buffer, N, format.c_str(), args...);
  // Unlike snprintf, swprintf returns a negative number when the text does not fit, not the length
  // it would need.
  if (n < 0) {
    // Longer than the buffer: keep what fits, as a bounded formatter would.
    buffer[N - 1] = L'\0';
  }
  return buffer;
}

}  // namespace

CGameStartupWindow::CGameStartupWindow(fs::path executablePath)
    : m_executablePath(std::move(executablePath)), m_coreEntry(&update_entry), m_handOver(&HandOverToApplier) {
  for (int id : kTextIds) m_texts[id] = launcher::LoadLauncherString(id);
  // The slots are fixed: SetRetryVisible and the focus code count on the retry button being at
  // index 0. Rectangles are in design units, which Layout turns into pixels, and the labels need
  // the texts loaded above.
  m_buttons[0] = SButton{ID_RETRY, RectF{48, 396, 172, 40}, Text(4007)};
  m_buttons[0].visible = false;
  m_buttons[1] = SButton{ID_MINIMIZE, RectF{876, 21, 34, 34}, Text(4016)};
  m_buttons[2] = SButton{ID_CLOSE, RectF{920, 21, 34, 34}, Text(4017)};
  Layout(1.0f);
}

CGameStartupWindow::~CGameStartupWindow() { Shutdown(); }

// An unknown id yields a shared empty string, so the returned reference stays valid and the map is
// not changed.
const std::wstring& CGameStartupWindow::Text(int id) const {
  static const std::wstring none;
  auto it = m_texts.find(id);
  return it == m_texts.end() ? none : it->second;
}

// The window shrinks to fit but is never enlarged: a work area of 513 by 598 gives 0.5, one of
// 1366 by 768 gives 1.
float CGameStartupWindow::ComputeScale(int workWidth, int workHeight) {
  return std::min({1.0f, float(workWidth) / 1026.0f, float(workHeight) / 598.0f});
}

// Phase 1 prints the plain numbers; other phases treat them as bytes. The total alone picks the
// unit, so both numbers share it, and both are cut to whole units: 1,500,000 of 2,000,000 passes 1
// MB and 2 MB. A zero total gives an empty text.
std::wstring CGameStartupWindow::FormatCounter(uint32_t phase, uint64_t value, uint64_t total) {
  if (total == 0) return {};
  if (phase == 1)
    return Format<96>(launcher::LoadLauncherString(4018), (unsigned long long)value, (unsigned long long)total);
  const wchar_t* unit = L"KB";
  uint64_t divisor = 1000;
  if (total >= 1000000) {
    unit = L"MB";
    divisor = 1000000;
  } else if (total < 1000) {
    unit = L"B";
    divisor = 1;
  }
  return Format<96>(launcher::LoadLauncherString(4019), (unsigned long long)(value / divisor), unit,
                    (unsigned long long)(total / divisor), unit);
}

std::wstring CGameStartupWindow::FormatSpeed(uint64_t bytesPerSecond) {
  if (bytesPerSecond < 1000000)
    return Format<32>(launcher::LoadLauncherString(4020), (unsigned long long)(bytesPerSecond / 1000));
  // The second number is the first decimal, cut rather than rounded: 2,380,000 gives 2 and 23 % 10
  // = 3.
  return Format<32>(launcher::LoadLauncherString(4021), (unsigned long long)(bytesPerSecond / 1000000),
                    (unsigned long long)((bytesPerSecond / 100000) % 10));
}

// The total must not be zero; Paint calls this only after checking. The 128-bit product keeps
// value * 100 from overflowing, and a value above the total gives more than 100%.
std::wstring CGameStartupWindow::FormatPercentage(uint64_t value, uint64_t total) {
  // In whole numbers: through a floating fraction, 29 of 100 would come out as 28.
  const auto percent = static_cast<unsigned __int128>(value) * 100 / total;
  return std::to_wstring(static_cast<unsigned long long>(percent)) + L"%";
}

// ---- Worker and progress ----

void CGameStartupWindow::StartWorker() {
  m_errorMode = false;
  SetRetryVisible(false);
  m_speedReferenceTick = 0;
  m_speedReferenceBytes = 0;
  m_speedValid = false;
  if (!m_stop) {
    std::lock_guard lock(m_progressMutex);
    m_phase = 0;
    m_value = m_total = m_extra = 0;
    // A retry press left over from the previous run must not answer a wait in this one.
    m_retryNow = false;
  }
  Invalidate();
  m_timerRunning = true;
  // Zero makes Run's loop skip OnTimer once and only schedule the first tick, 100 ms later.
  m_nextTick = 0;
  // A run has always been joined before the next one starts; a leftover thread would be a bug above.
  if (m_worker.joinable()) m_worker.join();
  m_worker = StartProgramThread([this] { UpdateWorkerMain(); });
}

// Runs on the worker thread. The core gets the path's length in UTF-16 units and this object as
// the callback's user pointer.
void CGameStartupWindow::UpdateWorkerMain() {
  // Any path reaches the core, UTF-8 or not.
  const std::u16string path16 = quorvan::update::path_to_utf16(m_executablePath.native());
  const int32_t result = m_coreEntry(reinterpret_cast<const uint16_t*>(path16.data()), path16.size(), 0,
                                     &CGameStartupWindow::OnUpdateProgress, this);
  if (m_postResult) {
    m_postResult(result);
  } else {
    // The result travels through the event queue because OnUpdateFinished joins this very thread
    // and changes window state, so it has to run on the window's thread. SDL_PushEvent copies the
    // event and may be called from any thread.
    SDL_Event event{};
    event.type = m_finishedEvent;
    event.user.code = result;
    SDL_PushEvent(&event);
  }
}

// Called on the worker thread. It answers 0 once a stop is requested or for a phase above 4,
// without storing anything; 2 when a retry was pressed during phase 4; and 1 otherwise.
int32_t CGameStartupWindow::OnUpdateProgress(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra,
                                             void* user) {
  auto* self = static_cast<CGameStartupWindow*>(user);
  if (self->m_stop || phase > 4) return 0;
  // One lock covers all four numbers, so the window never pairs the value of one report with the
  // total of another.
  std::lock_guard lock(self->m_progressMutex);
  self->m_phase = phase;
  self->m_value = value;
  self->m_total = total;
  self->m_extra = extra;
  const int32_t result = (phase == 4 && self->m_retryNow) ? 2 : 1;
  // Cleared on each stored report, so one press gives a single answer of 2 and does not carry over
  // to a later wait.
  self->m_retryNow = false;
  return result;
}

// Stores numbers as the callback does, but leaves m_retryNow alone, ignores m_stop and does not
// limit the phase.
void CGameStartupWindow::SetProgress(uint32_t phase, uint64_t value, uint64_t total, uint64_t extra) {
  std::lock_guard lock(m_progressMutex);
  m_phase = phase;
  m_value = value;
  m_total = total;
  m_extra = extra;
}

bool CGameStartupWindow::IsRetryNow() {
  std::lock_guard lock(m_progressMutex);
  return m_retryNow;
}

// Empty until OnTimer has taken two phase 2 readings at least a second apart.
std::optional<uint64_t> CGameStartupWindow::Speed() const {
  if (!m_speedValid) return std::nullopt;
  return m_bytesPerSecond;
}

// ---- Window behaviour ----

void CGameStartupWindow::SetRetryVisible(bool visible) {
  SButton& retry = m_buttons[0];
  // OnTimer calls this on every tick; without the early return, each tick would clear the hover
  // and pressed state of a button in use.
  if (retry.visible == visible) return;
  retry.visible = visible;
  retry.hot = retry.pressed = false;
  // Enter and Space act on the focused button without checking that it is visible, so a hidden one
  // must not keep the focus.
  if (!visible && m_focus == 0) m_focus = -1;
  Invalidate();
}

void CGameStartupWindow::OnTimer(uint64_t nowMs) {
  uint32_t phase;
  uint64_t extra;
  {
    std::lock_guard lock(m_progressMutex);
    phase = m_phase;
    extra = m_extra;
  }
  // The button serves two situations: after a failure, when no worker runs, and in phase 4, while
  // the worker is still reporting.
  SetRetryVisible(m_errorMode || phase == 4);
  if (phase == 2) {
    // Zero means that there is no reference yet; the first phase 2 tick only records one.
    if (m_speedReferenceTick == 0) {
      m_speedReferenceTick = nowMs;
      m_speedReferenceBytes = extra;
    } else if (nowMs - m_speedReferenceTick > 999) {
      const uint64_t elapsed = nowMs - m_speedReferenceTick;
      // Average speed since the reference: 2,500,000 more bytes in 1250 ms give 2,000,000 per
      // second. If the byte count went down, the speed is 0 instead of a wrapped-around huge
      // number.
      m_bytesPerSecond = (extra >= m_speedReferenceBytes ? extra - m_speedReferenceBytes : 0) * 1000 / elapsed;
      m_speedValid = true;
      m_speedReferenceTick = nowMs;
      m_speedReferenceBytes = extra;
    }
  } else {
    // Leaving phase 2 drops the reference, so a later download is not averaged over the gap in
    // between.
    m_speedReferenceTick = 0;
    m_speedReferenceBytes = 0;
    m_speedValid = false;
  }
  // Repainting on each tick keeps the moving bar going even when no number has changed.
  Invalidate();
}

void CGameStartupWindow::OnCommand(int id) {
  switch (id) {
    case IDCANCEL:
    case ID_CLOSE:
      Close();
      break;
    case ID_MINIMIZE:
      // Run's loop minimises the real window; nothing else changes.
      break;
    case ID_RETRY:
      if (m_errorMode) {
        // In error mode the previous run has ended and been joined, so a whole new run starts. In
        // the other branch the worker is alive, and the press is only noted for its next report.
        StartWorker();
      } else {
        std::lock_guard lock(m_progressMutex);
        // The phase is checked under the lock, so a press that arrives after phase 4 has ended
        // leaves the flag false.
        m_retryNow = m_phase == 4;
      }
      break;
    default:
      break;
  }
}

// Runs on the window's thread. The join is short, since posting the result is the worker's last
// step, and it leaves m_worker free for a retry.
void CGameStartupWindow::OnUpdateFinished(int32_t result) {
  m_timerRunning = false;
  if (m_worker.joinable()) m_worker.join();
  m_startGame = result == quorvan::update::kUpdateStartGame;
  if (result == quorvan::update::kUpdateStartGame) {
    m_destroyed = true;
    return;
  }
  // m_startGame is already false here, so a successful hand-over closes the window without
  // starting the game. A failed one falls through to error mode.
  if (result == quorvan::update::kUpdateHandOver && m_handOver && m_handOver(m_executablePath)) {
    m_destroyed = true;
    return;
  }
  // A server too slow to finish is the one failure the player can do something about: try later.
  m_errorText = result == quorvan::update::kUpdateServerTooSlow ? 4024 : 4006;
  m_errorMode = true;
  SetRetryVisible(true);
  // Focus goes to the retry button, so Enter or Space tries again at once.
  m_focus = 0;
  Invalidate();
}

// Only sets flags and does not wait: Run's loop ends by itself, and the worker gets 0 at its next
// progress report.
void CGameStartupWindow::Close() {
  m_stop = true;
  m_destroyed = true;
}

// Blocks until the core returns. Run and the destructor both call it; the joinable check makes the
// second call harmless.
void CGameStartupWindow::Shutdown() {
  m_stop = true;
  if (m_worker.joinable()) m_worker.join();
}

// The draggable strip is the top 88 design units, and it ends at 864, left of the minimize button
// at 876, so that both caption buttons still get their clicks. At scale 0.5 it covers x below 432
// and y below 44.
bool CGameStartupWindow::IsCaption(int x, int y) const {
  return y >= 0 && float(y) < 88.0f * m_scale && x >= 0 && float(x) < 864.0f * m_scale;
}

// ---- Drawing ----

bool CGameStartupWindow::LoadResources() {
  // The pictures are optional: DrawBackground skips a missing one, and only the fonts decide the
  // return value.
  if (const auto r = FindLauncherResource(4000); r.data) m_picture = canvas::Bitmap::DecodePng(r.data, r.size);
  if (const auto r = FindLauncherResource(4011); r.data) m_logo = canvas::Bitmap::DecodePng(r.data, r.size);
  bool fonts = true;
  const std::pair<int, const char*> faces[] = {{4012, kCinzel}, {4013, kInterMedium}, {4014, kInterSemiBold}};
  for (const auto& [id, family] : faces) {
    const auto r = FindLauncherResource(id);
    // The call stands left of &&, so the remaining fonts are still added after one has failed.
    fonts = m_fonts.AddMemoryFont(family, r.data, r.size) && fonts;
  }
  return fonts;
}

// Pixels are computed from the stored design rectangles each time, so repeated calls do not add up
// rounding. At 0.5 the retry button at 48, 396 sized 172 by 40 becomes 24, 198 sized 86 by 20. The
// background takes its size from here and must be redrawn afterwards.
void CGameStartupWindow::Layout(float scale) {
  m_scale = scale;
  m_width = int(float(kDesignWidth) * scale);
  m_height = int(float(kDesignHeight) * scale);
  for (SButton& b : m_buttons) {
    b.x = int(b.design.x * scale);
    b.y = int(b.design.y * scale);
    b.w = int(b.design.w * scale);
    b.h = int(b.design.h * scale);
  }
}

// Draws the parts that do not change into m_background, which Paint copies into each frame. It
// needs the size from Layout and the pictures from LoadResources.
void CGameStartupWindow::DrawBackground() {
  m_background = canvas::Bitmap(m_width, m_height);
  canvas::Canvas g(m_background);
  g.SetScale(m_scale);
  g.Clear(0xFF0A0F0D);
  const RectF all{0, 0, float(kDesignWidth), float(kDesignHeight)};
  if (m_picture) g.DrawImageCover(*m_picture, all);
  // Darkens the left side, where Paint puts its texts, and fades to nothing at 76% of the width,
  // leaving the picture's right part as it is.
  g.FillRect(all, Brush::Linear(0, 0, float(kDesignWidth), 0,
                                {{0.0f, 0xDA0A0F0D},
                                 {0.27f, 0xC00A0F0D},
                                 {0.42f, 0x900A0F0D},
                                 {0.58f, 0x360A0F0D},
                                 {0.76f, 0x000A0F0D},
                                 {1.0f, 0x000A0F0D}}));
  g.FillRect(all, Brush::Linear(0, 0, 0, float(kDesignHeight), {{0.0f, 0x23080C0B}, {1.0f, 0x00080C0B}}));
  if (m_logo) g.DrawImage(*m_logo, RectF{46, 25, 36, 39}, RectF{46, 25, 36, 39});
  // Back to real pixels without smoothing, so the border is one pixel wide at any scale; the
  // half-pixel offset centres the line on the outermost pixels.
  g.SetScale(1.0f);
  g.SetAntiAlias(false);
  g.DrawRect(RectF{0.5f, 0.5f, float(m_width - 1), float(m_height - 1)}, 0x60997B4C, 1.0f);
}

// Draws one whole frame and returns what DrawString gave for each text; fields of texts not drawn
// this time keep their defaults. tickMs only drives the moving bar.
CGameStartupWindow::SPaintReport CGameStartupWindow::Paint(canvas::Bitmap& frame, uint64_t tickMs) {
  SPaintReport report;
  // The background copy below covers every pixel, so a frame of the right size is drawn over as it is.
  if (frame.width() != m_width || frame.height() != m_height) frame = canvas::Bitmap(m_width, m_height);
  canvas::Canvas g(frame);
  g.CopyBitmap(m_background, 0, 0);
  g.SetScale(m_scale);

  report.title = g.DrawString(L"QUORVAN GAMES", m_fonts, kCinzel, 21, 92, 30, kCream);

  uint32_t phase;
  uint64_t value, total;
  {
    // Held just long enough to copy, so the worker does not wait for the drawing.
    std::lock_guard lock(m_progressMutex);
    phase = m_phase;
    value = m_value;
    total = m_total;
  }

  const RectF stateRect{43, 171, 370, 106};
  if (m_errorMode) {
    report.state = g.DrawString(Text(4005), m_fonts, kCinzel, 37, stateRect, {}, kError);
    report.errorText =
        g.DrawString(Text(m_errorText), m_fonts, kInterMedium, 14, RectF{46, 333, 356, 44}, {}, kMuted);
  } else {
    report.state =
        g.DrawString(Text(kStateTextByPhase[std::min<uint32_t>(phase, 4)]), m_fonts, kCinzel, 37, stateRect, {}, kCream);
    const double f = total ? double(value) / double(total) : 0.0;
    if (total != 0) {
      report.percentage = g.DrawString(FormatPercentage(value, total), m_fonts, kInterSemiBold, 28, RectF{48, 294, 357, 37},
                                       {Align::Far, Align::Near}, kGold);
      report.counter = g.DrawString(FormatCounter(phase, value, total), m_fonts, kInterMedium, 14, 46, 307, kMuted);
      g.FillRect(RectF{48, 337, 356, 6}, Brush::Solid(kTrack));
      g.FillRect(RectF{48, 337, float(356.0 * f), 6}, Brush::Solid(kGold));
    } else {
      g.FillRect(RectF{48, 337, 356, 6}, Brush::Solid(kTrack));
      if (phase != 4) {
        // With no total known, a block 76 wide runs from 48 to 327 in 1.6 seconds and starts over;
        // tick 800 puts it at 188. Its right end reaches 403 at most, inside the track that ends
        // at 404.
        const float x = float(48 + (tickMs % 1600) * 280 / 1600);
        g.FillRect(RectF{x, 337, 76, 6}, Brush::Linear(x, 0, x + 76, 0, {{0.0f, 0x00DFB566}, {1.0f, kGold}}));
      }
    }
    report.hint = g.DrawString(Text(phase == 4 ? 4023 : 4015), m_fonts, kInterMedium, 14, 46, 357, kMuted);
    // The speed shares the hint's row, aligned to the right.
    if (phase == 2 && m_speedValid)
      report.speed = g.DrawString(FormatSpeed(m_bytesPerSecond), m_fonts, kInterMedium, 14, RectF{48, 357, 357, 28},
                                  {Align::Far, Align::Near}, kCream);
  }

  for (const SButton& b : m_buttons) {
    // At a very small scale a button can shrink to zero pixels, and then there is no image to
    // draw.
    if (!b.visible || b.w <= 0 || b.h <= 0) continue;
    canvas::Bitmap image(b.w, b.h);
    DrawButton(b, image);
    g.CopyBitmap(image, b.x, b.y);
  }
  return report;
}

// Draws in the button's own bitmap, with its corner at 0, 0. The size is already in pixels, so the
// scale is applied only to line widths and the caption symbols.
void CGameStartupWindow::DrawButton(const SButton& b, canvas::Bitmap& target) const {
  canvas::Canvas g(target);
  const float w = float(b.w), h = float(b.h), s = m_scale;
  // Focus is found by comparing addresses, so `b` must be an element of m_buttons and not a copy.
  const bool focused = m_focus >= 0 && &m_buttons[size_t(m_focus)] == &b;
  canvas::Argb fill;
  if (b.id == ID_RETRY)
    fill = b.pressed ? 0xFF9C793F : 0xFFDAB064;
  else
    fill = (b.pressed || b.hot) ? 0xFF3D392D : 0xFF171D1A;
  g.FillRect(RectF{0, 0, w, h}, Brush::Solid(fill));
  if (focused)
    g.DrawRect(RectF{0.5f, 0.5f, w - 1, h - 1}, 0xFFF3D18D, 1.5f * s);
  else
    g.DrawRect(RectF{0.5f, 0.5f, w - 1, h - 1}, 0xFF6F6347, 1.0f * s);

  if (b.id == ID_RETRY) {
    g.DrawString(b.label, m_fonts, kInterSemiBold, 0.34f * h, RectF{0, 0, w, h}, {Align::Center, Align::Center},
                 0xFF151611);
  } else if (b.id == ID_MINIMIZE) {
    g.DrawLine(w / 2 - 5 * s, h / 2 + 2.25f * s, w / 2 + 5 * s, h / 2 + 2.25f * s, 0xFFF0E4CA, 1.5f * s);
  } else {
    g.DrawLine(w / 2 - 5 * s, h / 2 - 5 * s, w / 2 + 5 * s, h / 2 + 5 * s, 0xFFF0E4CA, 1.5f * s);
    g.DrawLine(w / 2 + 5 * s, h / 2 - 5 * s, w / 2 - 5 * s, h / 2 + 5 * s, 0xFFF0E4CA, 1.5f * s);
  }
}

// ---- The real window ----

int CGameStartupWindow::ButtonAt(int x, int y) const {
  // The left and top edges belong to a button, the right and bottom ones do not. A hidden button
  // is never hit, and -1 means none.
  for (int i = 0; i < 3; ++i) {
    const SButton& b = m_buttons[i];
    if (b.visible && x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) return i;
  }
  return -1;
}

void CGameStartupWindow::MoveFocus(int step) {
  for (int n = 1; n <= 3; ++n) {
    // Adding 6 keeps the dividend positive when stepping back: from 0, step -1 gives 5 % 3 = 2.
    // Without focus, Tab starts at 0 and Shift+Tab at 2. Hidden buttons are passed over: from 2
    // forward, 9 % 3 = 0 is skipped while retry is hidden, and 10 % 3 = 1 is taken.
    const int i = ((m_focus < 0 ? (step > 0 ? -1 : 0) : m_focus) + step * n + 6) % 3;
    if (m_buttons[i].visible) {
      m_focus = i;
      Invalidate();
      return;
    }
  }
}

namespace {

// SDL moves the window itself where this answers draggable. `data` is the window object that Run
// registered.
SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* point, void* data) {
  const auto* self = static_cast<const CGameStartupWindow*>(data);
  return self->IsCaption(point->x, point->y) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

}  // namespace

void CGameStartupWindow::HandleEvent(const void* raw, SDL_Window* window) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  // The event type is assigned at run time, so it cannot be a case label below; zero means that
  // none is registered yet.
  if (m_finishedEvent != 0 && e.type == m_finishedEvent) {
    OnUpdateFinished(e.user.code);
    return;
  }
  switch (e.type) {
    case SDL_QUIT:
      Close();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) Close();
      // Run paints only when m_invalid is set, so a window that was uncovered or restored has to
      // ask for it.
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_RESTORED) Invalidate();
      if (e.window.event == SDL_WINDOWEVENT_LEAVE)
        for (SButton& b : m_buttons) b.hot = false, Invalidate();
      break;
    case SDL_MOUSEMOTION: {
      // Off every button this is -1, which matches no index, so the loop clears all hover marks.
      const int over = ButtonAt(e.motion.x, e.motion.y);
      for (int i = 0; i < 3; ++i)
        if (m_buttons[i].hot != (i == over)) m_buttons[i].hot = i == over, Invalidate();
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) {
        m_pressedButton = ButtonAt(e.button.x, e.button.y);
        if (m_pressedButton >= 0) {
          m_buttons[m_pressedButton].pressed = true;
          m_focus = m_pressedButton;
          Invalidate();
        }
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && m_pressedButton >= 0) {
        // Kept in a local because the member is reset before the command runs.
        const int pressed = m_pressedButton;
        m_buttons[pressed].pressed = false;
        m_pressedButton = -1;
        Invalidate();
        // A press counts only if the mouse is released over the same button; dragging off it
        // cancels the command.
        if (ButtonAt(e.button.x, e.button.y) == pressed) {
          // Minimising happens here because OnCommand has no window to act on; the keyboard branch
          // below does the same.
          if (m_buttons[pressed].id == ID_MINIMIZE && window) SDL_MinimizeWindow(window);
          OnCommand(m_buttons[pressed].id);
        }
      }
      break;
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_TAB) {
        MoveFocus((e.key.keysym.mod & KMOD_SHIFT) ? -1 : 1);
      } else if (e.key.keysym.sym == SDLK_ESCAPE) {
        OnCommand(IDCANCEL);
      } else if ((e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_SPACE) && m_focus >= 0) {
        if (m_buttons[m_focus].id == ID_MINIMIZE && window) SDL_MinimizeWindow(window);
        OnCommand(m_buttons[m_focus].id);
      }
      break;
    default:
      break;
  }
}

// Paints into the kept m_frame, then converts it to whatever pixel format the window surface has.
void CGameStartupWindow::Present(SDL_Window* window) {
  Paint(m_frame, os::TickCount64());
  const canvas::Bitmap& frame = m_frame;
  // Fetched for each frame, because SDL invalidates the surface when the window changes size.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (!surface) return;
  // Only the area that both have is copied, so a surface of another size is not overrun.
  const int w = std::min(frame.width(), surface->w), h = std::min(frame.height(), surface->h);
  if (SDL_LockSurface(surface) == 0) {
    SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_ARGB8888, frame.data(), frame.width() * 4, surface->format->format,
                      surface->pixels, surface->pitch);
    SDL_UnlockSurface(surface);
  }
  SDL_UpdateWindowSurface(window);
}

// Returns true only when the game should start. False also covers closing and a hand-over; only
// failures during setup fill in m_failure here.
bool CGameStartupWindow::Run(void* /*instance*/) {
  // Frames are drawn in memory and copied to the window as they are; no 3D device is needed for that.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    m_failure = std::string("falha ao iniciar o vídeo: ") + SDL_GetError();
    return false;
  }
  // Without a display the video system falls back to a driver that shows nothing, and the window would
  // wait unseen. Such a driver is used only when it was asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  if (!driver || ((std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
                  !(chosen && *chosen))) {
    m_failure = "nenhuma tela disponível para mostrar a janela (defina DISPLAY ou WAYLAND_DISPLAY)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // Must come before StartWorker, since the worker posts with this type. SDL returns (uint32_t)-1
  // when no types are left, which is checked together with the window below.
  m_finishedEvent = SDL_RegisterEvents(1);
  LoadResources();

  SDL_Rect work{0, 0, kDesignWidth + 50, kDesignHeight + 50};
  if (SDL_GetDisplayUsableBounds(0, &work) != 0) SDL_GetDisplayBounds(0, &work);
  // Has to precede the window's creation, which uses the resulting size. The window stays hidden
  // until the background is drawn.
  Layout(ComputeScale(work.w, work.h));
  SDL_Window* window = SDL_CreateWindow("Quorvan Games", work.x + (work.w - m_width) / 2,
                                        work.y + (work.h - m_height) / 2, m_width, m_height,
                                        SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
  if (!window || m_finishedEvent == (uint32_t)-1) {
    // The error text is read before the clean-up calls, which could replace it.
    m_failure = std::string("falha ao criar a janela: ") + SDL_GetError();
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_SetWindowHitTest(window, &HitTest, this);
  if (m_logo) {
    // Bitmaps hold premultiplied pixels; an icon surface takes straight ones.
    std::vector<uint32_t> pixels(m_logo->data(), m_logo->data() + size_t(m_logo->width()) * size_t(m_logo->height()));
    for (uint32_t& p : pixels) p = canvas::Unpremultiply(p);
    // The surface borrows `pixels` without copying, so the vector must outlive it;
    // SDL_SetWindowIcon makes its own copy.
    if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), m_logo->width(), m_logo->height(), 32,
                                                               m_logo->width() * 4, SDL_PIXELFORMAT_ARGB8888)) {
      SDL_SetWindowIcon(window, icon);
      SDL_FreeSurface(icon);
    }
  }
  DrawBackground();
  SDL_ShowWindow(window);
  StartWorker();

  while (!m_destroyed) {
    const uint64_t now = os::TickCount64();
    if (m_timerRunning && now >= m_nextTick) {
      if (m_nextTick != 0) OnTimer(now);
      // Counted from now and not from the missed tick, so a long pause is not followed by a burst
      // of ticks.
      m_nextTick = now + 100;
    }
    if (m_invalid) {
      m_invalid = false;
      Present(window);
    }
    // Waits until the next tick: due at 1000 with now at 960 gives 40 ms. The inner min keeps the
    // unsigned difference from wrapping if the tick has passed, and the wait is then 1 ms.
    const int wait = m_timerRunning ? int(std::max<uint64_t>(1, m_nextTick - std::min(m_nextTick, now))) : 100;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, wait)) {
      // Empties the queue before painting again, so a burst of mouse moves costs one frame.
      do {
        HandleEvent(&event, window);
      } while (!m_destroyed && SDL_PollEvent(&event));
    }
  }

  SDL_DestroyWindow(window);
  // Joins the worker before the queue is emptied, so that a result event it posts while stopping
  // is flushed as well. The window is already gone, so this wait is not seen.
  Shutdown();
  // The video layer may outlive this window (the game opens its own on it): what this window left in
  // the queue is not the game's.
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return m_startGame;
}
