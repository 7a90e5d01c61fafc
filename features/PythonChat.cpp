/*
 * Keeps one bounded store of chat lines, of which each chat set shows a part, and whisper windows
 * with lines of their own. AppendChat feeds the store and the sets; Update fades and places the
 * lines of a set by its board state and appends delayed lines that are due; Render only draws what
 * Update placed. Sets hold plain pointers to stored lines, so a line must leave them before it is
 * recycled. Whisper windows are indexed by name and by last use, and both indexes must change
 * together.
 */
#include "features/PythonChat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "core/ErrorLog.h"
#include "core/SafeNumbers.h"
#include "core/TextFileLoader.h"
#include "core/WorkCount.h"

namespace {

// Indexed by chat type, so the rows must follow the order of the type numbers. A type added
// without a row would get zeros, a fully transparent black.
constexpr SFloatColor kDefaultColors[CPythonChat::CHAT_TYPE_MAX_NUM] = {
    {1.0f, 1.0f, 1.0f, 1.0f},                                 // talking
    {1.0f, 0.785f, 0.785f, 1.0f},                             // info
    {1.0f, 0.902f, 0.73f, 1.0f},                              // notice
    {0.542f, 1.0f, 0.949f, 1.0f},                             // party
    {0.906f, 0.847f, 1.0f, 1.0f},                             // guild
    {0.658f, 1.0f, 0.835f, 1.0f},                             // command
    {0.658f, 1.0f, 0.835f, 1.0f},                             // shout
    {74.0f / 255.0f, 225.0f / 255.0f, 74.0f / 255.0f, 1.0f},  // whisper
    {1.0f, 0.902f, 0.73f, 1.0f},                              // big notice
    {1.0f, 0.902f, 0.73f, 1.0f},                              // monarch notice
    {0.8f, 0.0f, 0.8f, 1.0f},                                 // dice
};
// The same opaque blue in two forms, one for the lines and one for GetChatColor; they must change
// together.
constexpr SFloatColor kUnknownTypeColor{0.0f, 0.0f, 1.0f, 1.0f};
constexpr uint32_t kUnknownTypeArgb = 0xFF0000FF;

// Seconds after which a line of a view-state set starts to fade, and the alpha at which it leaves.
constexpr float kViewFadeSeconds = 5.0f;
constexpr float kViewLeaveAlpha = 0.1f;
// Newer lines listed after which an older one fades whatever its age.
constexpr int32_t kViewFadeCount = 5;

// Script-given sizes can be any number: positions are worked out in 64 bits, and floats become integers
// only within the integer range.
int32_t SaturateInt(int64_t value) {
  return int32_t(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The upper test uses 2147483648 because a float cannot hold the integer maximum exactly.
// Converting a float outside the range would be undefined, and NaN gives 0.
int32_t SaturateInt(float value) {
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  return int32_t(value);
}

// The chat's default clock. It never runs backwards, so a change of the system time neither ages
// lines nor holds delayed ones back.
int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint32_t WhisperColor(int32_t type) {
  switch (type) {
    case CPythonChat::WHISPER_TYPE_GM:
      return 0xFFFFA100;
    case CPythonChat::WHISPER_TYPE_GLOBAL_SHOP_GREEN:
      return 0xFF4CAF50;
    case CPythonChat::WHISPER_TYPE_GLOBAL_SHOP_BLUE:
      return 0xFF2196F3;
    case CPythonChat::WHISPER_TYPE_GLOBAL_SHOP_ORANGE:
      return 0xFFFB8C00;
    case CPythonChat::WHISPER_TYPE_GLOBAL_SHOP_RED:
      return 0xFFFF5252;
    case CPythonChat::WHISPER_TYPE_SYSTEM:
      return 0xFFFFC8C8;
    default:
      return 0xFFFFFFFF;
  }
}

bool PassesFilter(const CPythonChat::SChatSet& set, int32_t type) {
  // A negative type wraps to a huge index, -1 to 4294967295, so the one size test turns away both
  // ends.
  const uint32_t index = uint32_t(type);
  return index < set.modes.size() && set.modes[index] != 0;
}

// Hexadecimal digits read from the last to the first; any other character spoils the whole value.
uint32_t ReadLinkHex(const std::string& field) {
  // "1A" gives 10 * 1 + 1 * 16 = 26. After eight digits the factor wraps to 0, so only the last
  // eight count; an empty field gives 0.
  uint32_t value = 0, factor = 1;
  for (auto it = field.rbegin(); it != field.rend(); ++it) {
    const char c = *it;
    uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = uint32_t(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = uint32_t(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = uint32_t(c - 'a' + 10);
    else
      return 0xFFFFFFFF;
    value += digit * factor;
    factor *= 16;
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Whisper windows

void CWhisper::ResetBox() {
  m_lineStep = 17.0f;
  m_width = 300.0f;
  m_height = 120.0f;
  m_scrollPosition = 1.0f;
}

void CWhisper::SetBoxSize(float width, float height) {
  // A box from none to the world's bound; a side that is no number keeps the one before.
  constexpr float kWorld = float(kWorldCoordinateLimit);
  m_width = HoldInRange(width, 0.0f, kWorld, m_width);
  m_height = HoldInRange(height, 0.0f, kWorld, m_height);
  // The lines get the width as held in range, not the raw argument, and are wrapped anew to it.
  width = m_width;
  for (SChatLine* line : m_lines) {
    line->text->SetLimitWidth(width);
    line->text->Update();
  }
}

void CWhisper::SetPosition(float position) {
  m_scrollPosition = HoldInRange(position, 0.0f, 1.0f, m_scrollPosition);
  for (SChatLine* line : m_lines) line->text->Update();
}

void CWhisper::Render(float x, float y) {
  const int64_t visible = SaturateInt(m_height / m_lineStep);
  const int64_t count = int64_t(m_lines.size());
  int64_t first;
  if (count > visible - 1)
    first = visible - 2 + int64_t(float(count - visible + 1) * m_scrollPosition);
  else
    first = count - 1;
  // Keeps the index inside the list; without lines it falls below 0 and the loop draws nothing.
  first = std::min(first, count - 1);
  const STextClip clip{SaturateInt(x), SaturateInt(y), SaturateInt(x + m_width), SaturateInt(y + m_height)};
  float bottom = y + m_height;
  // Drawn from the bottom up, since the top of a line is known only once its wrapped rows are
  // counted.
  for (int64_t i = first; i >= 0; --i) {
    IFeatureText& text = *m_lines[size_t(i)]->text;
    bottom -= float(text.CountWrappedLines()) * m_lineStep;
    text.SetPosition(x, bottom);
    text.Render(&clip);
    // This line already crosses the upper edge, so older ones would lie wholly outside the box.
    if (y > bottom) break;
  }
}

// ---------------------------------------------------------------------------------------------------
// The chat

CPythonChat::CPythonChat(IFeatureTextSource& textSource) : m_textSource(textSource), m_clock(SteadyNowNs) {
  // One more than the limit, because AppendChat adds the new line before it drops the oldest.
  m_lines.reserve(kMaxLines + 1);
  ResetChatColors();
}

CPythonChat::~CPythonChat() {
  // The application clears the chat before; what is left is let go here so nothing outlives the chat.
  ClearAll();
}

CPythonChat::SChatSet* CPythonChat::FindSet(int32_t id) {
  auto it = m_sets.find(id);
  return it == m_sets.end() ? nullptr : &it->second;
}

const CPythonChat::SChatSet* CPythonChat::FindSet(int32_t id) const {
  auto it = m_sets.find(id);
  return it == m_sets.end() ? nullptr : &it->second;
}

const CPythonChat::SChatSet* CPythonChat::GetChatSet(int32_t id) const { return FindSet(id); }

// A recycled line keeps its text object, so one is created only for a line without any. The caller
// must set type, text, time and colours anew.
CPythonChat::SChatLine* CPythonChat::AcquireLine() {
  SChatLine* line = m_linePool.Acquire();
  if (!line->text) line->text = m_textSource.CreateText();
  return line;
}

void CPythonChat::ReleaseLine(SChatLine* line) {
  // A released line leaves every set first, so that no set draws it once it is recycled. A showing list
  // keeps the store's order, so the store's oldest line can only be a list's first entry.
  for (auto& [id, set] : m_sets) {
    if (!set.showing.empty() && set.showing.front() == line) set.showing.erase(set.showing.begin());
  }
  line->text->SetText("");
  m_linePool.Release(line);
}

void CPythonChat::AppendChat(int32_t type, const char* text) {
  if (!m_textSource.HasDefaultFont()) {
    SysErrFormat("CPythonChat::AppendChat - CANNOT_FIND_DEFAULT_FONT");
    return;
  }
  SChatLine* line = AcquireLine();
  line->type = type;
  line->text->SetText(text ? text : "");
  line->text->SetDefaultFont();
  line->timeStamp = m_clock();
  const SFloatColor color = type >= 0 && type < CHAT_TYPE_MAX_NUM ? m_colors[type] : kUnknownTypeColor;
  // All colour entries start alike; the update passes then change the alpha of the one picked for
  // their set.
  for (SFloatColor& c : line->colors) c = color;

  // The line enters the store first, because ArrangeShowingChat below picks the lines of a set
  // from there.
  m_lines.push_back(line);
  if (m_lines.size() > kMaxLines) {
    SChatLine* oldest = m_lines.front();
    m_lines.erase(m_lines.begin());
    ReleaseLine(oldest);
  }

  for (auto& [id, set] : m_sets) {
    // An edit set is picked anew through its filter and scroll position. The other sets take the
    // line as it comes, whatever their modes, until they are next arranged.
    if (set.boardState == BOARD_STATE_EDIT) {
      ArrangeShowingChat(id);
      continue;
    }
    set.showing.push_back(line);
    if (set.showing.size() > kMaxLines) set.showing.erase(set.showing.begin());
  }
}

void CPythonChat::AppendChatWithDelay(int32_t type, const char* text, int32_t delayMs) {
  // Widened before the multiplication: 3000 ms are 3000000000 ns, more than a signed 32-bit
  // integer holds.
  m_delayed.push_back({type, text ? text : "", m_clock() + int64_t(delayMs) * 1000000});
}

int32_t CPythonChat::CreateChatSet(int32_t id) {
  // A set that exists keeps its settings and its showing lines.
  if (m_sets.find(id) == m_sets.end()) m_sets[id].showing.reserve(kMaxLines + 1);
  return id;
}

void CPythonChat::PlaceLine(SChatLine& line, const SFloatColor& color, float x, float y) {
  line.text->SetPosition(x, y);
  line.text->SetColor(PackFloatColor(color));
  line.text->Update();
}

void CPythonChat::UpdateViewState(int32_t id, SChatSet& set) {
  const int64_t now = m_clock();
  int32_t n = int32_t(set.showing.size());
  // Starts one step too high because the loop adds a step before it places a line: three lines at
  // step 15 land at -45, -30 and -15, the newest just above the set's position.
  int64_t y = -int64_t(n + 1) * set.step;
  for (size_t i = 0; i < set.showing.size();) {
    SChatLine& line = *set.showing[i];
    SFloatColor& color = line.GetColorForSet(id, m_sharedColor);
    bool leaves = false;
    // Here n counts this line and those after it, so of seven lines the oldest three fade whatever
    // their age.
    if (float(now - line.timeStamp) / 1e9f >= kViewFadeSeconds || n >= kViewFadeCount) {
      // Each update takes a tenth of what is left, so the fade depends on the number of updates
      // and not on time: starting at 1.0, the alpha passes 0.1 at the 22nd.
      color.a -= color.a / 10.0f;
      leaves = color.a <= kViewLeaveAlpha;
    }
    y += set.step;
    PlaceLine(line, color, float(set.x), float(set.y + y));
    --n;
    // Erasing moves the next line to this index, so the index advances only when the line stays.
    if (leaves)
      set.showing.erase(set.showing.begin() + ptrdiff_t(i));
    else
      ++i;
  }
}

void CPythonChat::UpdateEditState(int32_t id, SChatSet& set) {
  const int32_t capacity = GetFittingLineCount(id);
  const int32_t n = int32_t(set.showing.size());
  // Positive once the list comes within one line of the capacity. Height 100 at step 15 has
  // capacity 7, so seven lines give 2: the alphas then head for 0, 0.5, 1, 1 and so on from the
  // oldest down, which fades the upper edge.
  const int64_t g = int64_t(n) + 2 - capacity;
  const float e = g > 0 ? 1.0f / float(g) : 0.0f;
  int64_t y = -int64_t(n + 1) * set.step;
  float f = 0.0f;
  for (SChatLine* line : set.showing) {
    SFloatColor& color = line->GetColorForSet(id, m_sharedColor);
    if (g > 0) {
      // Goes a tenth of the way to the target per update, so a line changes smoothly when its
      // place in the list shifts.
      color.a += (f - color.a) / 10.0f;
      f = std::min(1.0f, f + e);
    } else {
      // With room to spare, faded lines come back, from 0 to full in about 20 updates.
      color.a = std::min(1.0f, color.a + 0.05f);
    }
    y += set.step;
    PlaceLine(*line, color, float(set.x), float(set.y + y));
  }
}

// Stacks the lines upwards from the newest, which sits one step above the set's position, and
// leaves their alpha as it is.
void CPythonChat::UpdateLogState(int32_t id, SChatSet& set) {
  int64_t y = 0;
  for (auto it = set.showing.rbegin(); it != set.showing.rend(); ++it) {
    y -= set.step;
    PlaceLine(**it, (*it)->GetColorForSet(id, m_sharedColor), float(set.x), float(set.y + y));
  }
}

// An unknown id returns before the delayed queue is looked at, so delayed lines need the update of
// an existing set. Whichever set that is, AppendChat then serves them all.
void CPythonChat::Update(int32_t id) {
  SChatSet* set = FindSet(id);
  if (!set) return;
  switch (set->boardState) {
    case BOARD_STATE_VIEW:
      UpdateViewState(id, *set);
      break;
    case BOARD_STATE_EDIT:
      UpdateEditState(id, *set);
      break;
    case BOARD_STATE_LOG:
      UpdateLogState(id, *set);
      break;
    default:
      break;
  }

  const int64_t now = m_clock();
  for (auto it = m_delayed.begin(); it != m_delayed.end();) {
    if (it->due <= now) {
      // Appending may not touch the queue, so the node is taken out first.
      SDelayedChat due = std::move(*it);
      it = m_delayed.erase(it);
      AppendChat(due.type, due.text.c_str());
    } else {
      ++it;
    }
  }
}

void CPythonChat::Render(int32_t id) {
  SChatSet* set = FindSet(id);
  if (!set) return;
  for (SChatLine* line : set->showing) line->text->Render(nullptr);
}

void CPythonChat::ArrangeShowingChat(int32_t id) {
  SChatSet* set = FindSet(id);
  if (!set) return;
  set->showing.clear();
  m_collected.clear();
  for (SChatLine* line : m_lines)
    if (PassesFilter(*set, line->type)) m_collected.push_back(line);
  const int32_t b = int32_t(m_collected.size());
  const int64_t fits = int64_t(set->height) + set->step;
  const int32_t k = SaturateInt(fits / set->step);
  int64_t c = std::min(k, b);
  c += int64_t(float(b - c - 1) * set->endPosition);
  int32_t n = int32_t(std::min<int64_t>(c, b - 1));
  // Lines are put in from the newest listed backwards while they fit under the window's height.
  const int32_t first = n;
  int64_t d = 12;
  // In the same example fits is 115 and d runs from 12 to 117, which takes seven lines: 43 to 49
  // at end position 1.
  while (n >= 0 && d < fits) {
    d += set->step;
    --n;
  }
  // Listed oldest first again, the store's order, on which ReleaseLine relies when it looks only
  // at the front.
  for (int32_t i = n + 1; i <= first; ++i) set->showing.push_back(m_collected[size_t(i)]);
}

void CPythonChat::SetBoardState(int32_t id, int32_t state) {
  SChatSet* set = FindSet(id);
  if (!set) return;
  // A state other than the three known ones is kept as well; Update then places nothing for the
  // set.
  set->boardState = state;
  ArrangeShowingChat(id);
}

void CPythonChat::SetPosition(int32_t id, int32_t x, int32_t y) {
  if (SChatSet* set = FindSet(id)) {
    set->x = x;
    set->y = y;
  }
}

// Does not pick the lines anew: the list follows the new height at the next arrangement, while the
// edit fade uses it from the next Update.
void CPythonChat::SetHeight(int32_t id, int32_t height) {
  if (SChatSet* set = FindSet(id)) set->height = height;
}

void CPythonChat::SetStep(int32_t id, int32_t step) {
  // The arrangement and the edit pass divide by the step: a step that is not positive keeps the old one.
  if (step <= 0) return;
  if (SChatSet* set = FindSet(id)) set->step = step;
}

void CPythonChat::SetEndPos(int32_t id, float position) {
  SChatSet* set = FindSet(id);
  if (!set) return;
  position = HoldInRange(position, 0.0f, 1.0f, set->endPosition);
  // An unchanged position spares the walk over the whole store.
  if (position == set->endPosition) return;
  set->endPosition = position;
  ArrangeShowingChat(id);
}

void CPythonChat::SetChatMode(int32_t id, int32_t type, int mode) {
  SChatSet* set = FindSet(id);
  if (!set || type < 0 || type >= CHAT_TYPE_MAX_NUM) return;
  int32_t& flag = set->modes[size_t(type)];
  // A negative mode toggles the flag, 1 to 0 and 0 to 1; any other value is stored as it is, and
  // PassesFilter takes nonzero as on.
  flag = mode < 0 ? 1 - flag : mode;
  ArrangeShowingChat(id);
}

void CPythonChat::EnableChatMode(int32_t id, int32_t type) { SetChatMode(id, type, 1); }
void CPythonChat::DisableChatMode(int32_t id, int32_t type) { SetChatMode(id, type, 0); }
void CPythonChat::ToggleChatMode(int32_t id, int32_t type) { SetChatMode(id, type, -1); }

// Walks the whole store, so it also counts lines that are scrolled out of the set or have faded
// from it.
int32_t CPythonChat::GetLineCount(int32_t id) const {
  const SChatSet* set = FindSet(id);
  if (!set) return 0;
  int32_t count = 0;
  for (const SChatLine* line : m_lines)
    if (PassesFilter(*set, line->type)) ++count;
  return count;
}

int32_t CPythonChat::GetVisibleLineCount(int32_t id) const {
  const SChatSet* set = FindSet(id);
  return set ? int32_t(set->showing.size()) : 0;
}

int32_t CPythonChat::GetLineStep(int32_t id) const {
  const SChatSet* set = FindSet(id);
  return set ? set->step : 0;
}

int32_t CPythonChat::GetFittingLineCount(int32_t id) const {
  const SChatSet* set = FindSet(id);
  // Height 100 at step 15 gives 6 + 1 = 7. The addition is done in 64 bits, so the largest height
  // cannot overflow it.
  return set ? SaturateInt(int64_t(set->height / set->step) + 1) : 0;
}

void CPythonChat::Close() {
  // A time of 0 makes the shown lines count as long expired, so view-state sets start to fade them
  // at the next Update. Lines are shared, so this reaches every set that shows them.
  for (auto& [id, set] : m_sets)
    for (SChatLine* line : set.showing) line->timeStamp = 0;
}

void CPythonChat::SetChatColor(int32_t type, uint32_t r, uint32_t g, uint32_t b) {
  if (type < 0 || type >= CHAT_TYPE_MAX_NUM) return;
  // Affects only lines appended later, since AppendChat copies the colour into each line.
  m_colors[type] = {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f};
}

void CPythonChat::ResetChatColors() {
  std::copy(std::begin(kDefaultColors), std::end(kDefaultColors), m_colors);
}

uint32_t CPythonChat::GetChatColor(int32_t type) const {
  if (type < 0 || type >= CHAT_TYPE_MAX_NUM) return kUnknownTypeArgb;
  return PackFloatColor(m_colors[type]);
}

// ---------------------------------------------------------------------------------------------------
// Whispers

void CPythonChat::CreateWhisper(const std::string& name) {
  // A window that exists is not even marked as used here; AppendWhisper does that itself.
  if (m_whispers.count(name)) return;
  while (m_whispers.size() >= kMaxWhispers) DropOldestWhisper();
  CWhisper* whisper = m_whisperPool.Acquire();
  // A window made fresh gets the default box; one taken back keeps the box it had.
  if (!whisper->m_boxReset) {
    whisper->ResetBox();
    whisper->m_boxReset = true;
  }
  // A recycled window still carries the values of its last conversation. Without the reset
  // TouchWhisper would look up a stale use number, and the window could count as open before it is
  // drawn.
  whisper->m_lastUse = 0;
  whisper->m_shown = false;
  m_whispers.emplace(name, whisper);
  TouchWhisper(name, *whisper);
}

// Moves the window to the newest end of the use index. With uses 1 for A, 2 for B and 3 for C,
// touching A files it under 4, and B becomes the oldest.
void CPythonChat::TouchWhisper(const std::string& name, CWhisper& whisper) {
  m_whispersByUse.erase(whisper.m_lastUse);
  whisper.m_lastUse = ++m_whisperUses;
  m_whispersByUse.emplace(whisper.m_lastUse, name);
}

void CPythonChat::AppendWhisper(int32_t type, const std::string& name, const char* text) {
  CreateWhisper(name);
  // The entry exists after CreateWhisper, so the lookup cannot insert a null window.
  CWhisper& whisper = *m_whispers[name];
  TouchWhisper(name, whisper);
  AppendWhisperLine(whisper, type, text);
}

void CPythonChat::RenderWhisper(const std::string& name, float x, float y) {
  CWhisper* whisper = GetWhisper(name);
  if (!whisper) return;
  TouchWhisper(name, *whisper);
  // DropOldestWhisper tells from this time and the flag whether the window is open.
  whisper->m_lastShown = m_clock();
  whisper->m_shown = true;
  whisper->Render(x, y);
}

void CPythonChat::DropOldestWhisper() {
  const int64_t now = m_clock();
  auto isOpen = [&](const CWhisper& whisper) {
    return whisper.m_shown && now - whisper.m_lastShown < kWhisperShownNs;
  };
  if (m_whispersByUse.empty()) return;
  // An open window is drawn every frame, which counts as a use: the oldest windows are the closed ones,
  // and the walk passes over open windows only when nearly all are open.
  auto victim = m_whispersByUse.begin();
  // When every window is open, the victim stays the least recently used one. One window goes in
  // either case, which lets the loop in CreateWhisper end.
  for (auto it = victim; it != m_whispersByUse.end(); ++it) {
    work_count::Add(1);
    if (!isOpen(*m_whispers.at(it->second))) {
      victim = it;
      break;
    }
  }
  const auto window = m_whispers.find(victim->second);
  ReleaseWhisper(window->second);
  m_whispers.erase(window);
  m_whispersByUse.erase(victim);
}

void CPythonChat::AppendWhisperLine(CWhisper& whisper, int32_t type, const char* text) {
  if (!m_textSource.HasDefaultFont()) {
    SysErrFormat("CWhisper::AppendChat - CANNOT_FIND_DEFAULT_FONT");
    return;
  }
  // A full window lets its oldest line go first, so that a long conversation reuses it.
  if (whisper.m_lines.size() >= CWhisper::kMaxLines) {
    CWhisper::SChatLine* oldest = whisper.m_lines.front();
    whisper.m_lines.pop_front();
    oldest->text->Clear();
    m_whisperLinePool.Release(oldest);
  }
  CWhisper::SChatLine* line = m_whisperLinePool.Acquire();
  if (!line->text) line->text = m_textSource.CreateText();
  IFeatureText& lineText = *line->text;
  // Lines go back to the pool cleared, without font or colour, so each setting is made again. The
  // width has to be set before the final Update wraps the text.
  lineText.SetText(text ? text : "");
  lineText.SetDefaultFont();
  lineText.SetLimitWidth(whisper.m_width);
  lineText.SetMultiLine(true);
  lineText.SetColor(WhisperColor(type));
  whisper.m_lines.push_back(line);
  // The other lines are laid out already; only the new one needs it.
  lineText.Update();
}

// Returns the lines and the window to their pools but leaves both indexes alone: the caller must
// remove the window's entries. The window keeps its box for the next use.
void CPythonChat::ReleaseWhisper(CWhisper* whisper) {
  for (CWhisper::SChatLine* line : whisper->m_lines) {
    line->text->Clear();
    m_whisperLinePool.Release(line);
  }
  whisper->m_lines.clear();
  m_whisperPool.Release(whisper);
}

void CPythonChat::ClearWhisper(const std::string& name) {
  auto it = m_whispers.find(name);
  if (it == m_whispers.end()) return;
  // The use number is read from the window, so this entry goes before the window is released.
  m_whispersByUse.erase(it->second->m_lastUse);
  ReleaseWhisper(it->second);
  m_whispers.erase(it);
}

// Does not count as a use. The pointer is good only until the window is cleared or dropped, as the
// pool may then hand the same object to another name.
CWhisper* CPythonChat::GetWhisper(const std::string& name) {
  auto it = m_whispers.find(name);
  return it == m_whispers.end() ? nullptr : it->second;
}

void CPythonChat::InitWhisper(IScriptCallback& object) {
  // The callback may add or clear whispers, so the names are taken first.
  std::vector<std::string> names;
  for (const auto& [name, whisper] : m_whispers) names.push_back(name);
  // A name whose window an earlier callback cleared is still passed on.
  for (const std::string& name : names) object.Call("MakeWhisperButton", {name});
}

void CPythonChat::IgnoreCharacter(const std::string& name) {
  // Works as a switch: erase reports whether the name was there, so a first call adds it and a
  // second one lifts it.
  if (!m_ignored.erase(name)) m_ignored.insert(name);
}

bool CPythonChat::IsIgnoreCharacter(const std::string& name) const { return m_ignored.count(name) != 0; }

void CPythonChat::DestroyPools() {
  m_linePool.DestroyAll();
  m_whisperPool.DestroyAll();
  m_whisperLinePool.DestroyAll();
}

void CPythonChat::ClearAll() {
  for (auto& [name, whisper] : m_whispers) ReleaseWhisper(whisper);
  m_whispers.clear();
  m_whispersByUse.clear();
  // The sets go before the lines, so no showing list can point at a released line and the search
  // in ReleaseLine is not needed.
  m_sets.clear();
  for (SChatLine* line : m_lines) {
    line->text->SetText("");
    m_linePool.Release(line);
  }
  m_lines.clear();
  // Comes after all windows and lines are released and the containers emptied, so none of them
  // still points into the pools.
  DestroyPools();
  ResetChatColors();
}

// ---------------------------------------------------------------------------------------------------
// Item links

std::string GetChatLinkFromHyperlink(const std::string& link) {
  std::vector<std::string> fields;
  SplitByDelimiter(link, ":", fields, false);
  // The kind, the item number and four more values are required; anything shorter, or an item that
  // is not found, gives an empty string.
  if (fields.size() < 6 || fields[0] != "item") return {};
  CItemManager* items = CItemManager::InstancePtr();
  CItemData* item = nullptr;
  if (!items || !items->FindItemData(ReadLinkHex(fields[1]), &item) || !item) return {};

  char buffer[256];
  // Writing the values anew evens them out: "001A" becomes "1a", and a field with a bad digit
  // becomes ffffffff.
  int used = std::snprintf(buffer, sizeof buffer, "item:%x:%x:%x:%x:%x", ReadLinkHex(fields[1]),
                           ReadLinkHex(fields[2]), ReadLinkHex(fields[3]), ReadLinkHex(fields[4]),
                           ReadLinkHex(fields[5]));
  bool attributes = false;
  // The remaining fields are read in pairs, a hexadecimal one and a decimal one: "1:50" is added
  // as ":1:50". A last field without a partner is left out.
  for (size_t i = 6; i + 1 < fields.size(); i += 2) {
    attributes = true;
    // snprintf returns the length it wanted, which can exceed the buffer. Holding it at 255 keeps
    // the write position inside, with room for just the terminator, so a long link is cut off.
    used = std::min<int>(std::max(used, 0), int(sizeof buffer) - 1);
    used += std::snprintf(buffer + used, sizeof buffer - size_t(used), ":%x:%d", ReadLinkHex(fields[i]),
                          int(std::strtol(fields[i + 1].c_str(), nullptr, 10)));
  }

  char result[1024];
  // A link with at least one pair gets the colour ffc700, one without gets f1e6c0.
  std::snprintf(result, sizeof result, attributes ? "|cffffc700|H%s|h[%s]|h|r" : "|cfff1e6c0|H%s|h[%s]|h|r",
                buffer, item->GetDisplayName());
  return result;
}
