/*
 * Parses a script into a queue of commands, gives it a slot index, and runs as many commands per
 * frame as the elapsed time pays for. Control passes from UpdateEventSet or AllProcessEventSet
 * through RunNextCommand to RunCommand, which edits the set's current line, changes its pacing and
 * flags, or calls the dialogue handler, the interface window and the services. A finished line
 * moves from currentLine into lines, and RenderEventSet draws the visible range. Sets and texts
 * are pooled and reused, so a pointer to either must not be kept past its release. A callback may
 * clear the set being played, which is why the slot is checked again after a command.
 */
#include "features/PythonEventManager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "actor/ItemData.h"
#include "actor/ItemManager.h"
#include "core/CodePage.h"
#include "core/ErrorLog.h"
#include "core/MappedFileBlock.h"
#include "core/Timer.h"
#include "resource/TivorPackManager.h"

namespace {

// "Time left : %d seconds" in the dialogue's own text, the default of the countdown format.
const char kDefaultLeftTimeFormat[] =
    "\xc2\xb3\xc2\xb2\xc3\x80\xc2\xba\x20\xc2\xbd\xc3\x83\xc2\xb0\xc2\xa3\x20\x3a\x20\x25\x64\xc3\x83\xc3"
    "\x8a";
// The quest name whose button is shown highlighted.
const char kHighlightQuestName[] =
    "\xc3\x81\xc2\xb6\xc2\xb0\xc2\xa2\xc2\xb3\xc2\xad\x20\xc2\xbf\xc3\xab\xc3\x88\xc2\xa5\xc2\xbc\xc2\xae\x3f"
    "\x2e\x2e"
    "\x2e\x2e";

// While this code page is active, lines that are not centred are anchored at the right edge of the
// box.
constexpr uint32_t kRightToLeftCodePage = 1256;

// Tag words are matched exactly, case included. A new command needs an entry here as well as a
// case in RunCommand, or it is logged as strange and skipped.
const std::map<std::string, int32_t>& CommandTable() {
  // One map built on first use: GetCommandId compares iterators from two calls, which is valid
  // only because both come from the same object.
  static const std::map<std::string, int32_t> table = {
      {"LETTER", CPythonEventManager::EVENT_TYPE_LETTER},
      {"COLOR", CPythonEventManager::EVENT_TYPE_COLOR},
      {"DELAY", CPythonEventManager::EVENT_TYPE_DELAY},
      {"ENTER", CPythonEventManager::EVENT_TYPE_ENTER},
      {"WAIT", CPythonEventManager::EVENT_TYPE_WAIT},
      {"CLEAR", CPythonEventManager::EVENT_TYPE_CLEAR},
      {"QUESTION", CPythonEventManager::EVENT_TYPE_QUESTION},
      {"NEXT", CPythonEventManager::EVENT_TYPE_NEXT},
      {"DONE", CPythonEventManager::EVENT_TYPE_DONE},
      {"LEFTIMAGE", CPythonEventManager::EVENT_TYPE_LEFT_IMAGE},
      {"TOPIMAGE", CPythonEventManager::EVENT_TYPE_TOP_IMAGE},
      {"BGIMAGE", CPythonEventManager::EVENT_TYPE_BACKGROUND_IMAGE},
      {"IMAGE", CPythonEventManager::EVENT_TYPE_IMAGE},
      {"ADDMAPSIGNAL", CPythonEventManager::EVENT_TYPE_ADD_MAP_SIGNAL},
      {"CLEARMAPSIGNAL", CPythonEventManager::EVENT_TYPE_CLEAR_MAP_SIGNAL},
      {"SETMSGPOS", CPythonEventManager::EVENT_TYPE_SET_MESSAGE_POSITION},
      {"ADJMSGPOS", CPythonEventManager::EVENT_TYPE_ADJUST_MESSAGE_POSITION},
      {"SETCMAPPOS", CPythonEventManager::EVENT_TYPE_SET_CENTER_MAP_POSITION},
      {"QUESTBUTTON", CPythonEventManager::EVENT_TYPE_QUEST_BUTTON},
      {"QUESTBUTTON_CLOSE", CPythonEventManager::EVENT_TYPE_QUEST_BUTTON_CLOSE},
      {"SLEEP", CPythonEventManager::EVENT_TYPE_SLEEP},
      {"SET_CAMERA", CPythonEventManager::EVENT_TYPE_SET_CAMERA},
      {"BLEND_CAMERA", CPythonEventManager::EVENT_TYPE_BLEND_CAMERA},
      {"RESTORE_CAMERA", CPythonEventManager::EVENT_TYPE_RESTORE_CAMERA},
      {"FADE_OUT", CPythonEventManager::EVENT_TYPE_FADE_OUT},
      {"FADE_IN", CPythonEventManager::EVENT_TYPE_FADE_IN},
      {"WHITE_OUT", CPythonEventManager::EVENT_TYPE_WHITE_OUT},
      {"WHITE_IN", CPythonEventManager::EVENT_TYPE_WHITE_IN},
      {"CLEAR_TEXT", CPythonEventManager::EVENT_TYPE_CLEAR_TEXT},
      {"TEXT_HORIZONTAL_ALIGN_CENTER", CPythonEventManager::EVENT_TYPE_TEXT_HORIZONTAL_ALIGN_CENTER},
      {"TITLE_IMAGE", CPythonEventManager::EVENT_TYPE_TITLE_IMAGE},
      {"RUN_CINEMA", CPythonEventManager::EVENT_TYPE_RUN_CINEMA},
      {"DUNGEON_RESULT", CPythonEventManager::EVENT_TYPE_DUNGEON_RESULT},
      {"ITEM", CPythonEventManager::EVENT_TYPE_ITEM_NAME},
      {"MOB", CPythonEventManager::EVENT_TYPE_MONSTER_NAME},
      {"COLOR256", CPythonEventManager::EVENT_TYPE_COLOR256},
      {"WINDOW_SIZE", CPythonEventManager::EVENT_TYPE_WINDOW_SIZE},
      {"INPUT", CPythonEventManager::EVENT_TYPE_INPUT},
      {"CONFIRM_WAIT", CPythonEventManager::EVENT_TYPE_CONFIRM_WAIT},
      {"END_CONFIRM_WAIT", CPythonEventManager::EVENT_TYPE_END_CONFIRM_WAIT},
      {"INSERT_IMAGE", CPythonEventManager::EVENT_TYPE_INSERT_IMAGE},
      {"SELECT_ITEM", CPythonEventManager::EVENT_TYPE_SELECT_ITEM},
  };
  return table;
}

// The value of the named argument; empty when the command has none of that name.
const std::string& Arg(const SEventScriptCommand& command, const char* name) {
  // Static, so the reference returned for a missing argument outlives the call. A found value
  // belongs to the command and lives only as long as it.
  static const std::string empty;
  // The first match wins when a name is given twice.
  for (const auto& [key, value] : command.arguments)
    if (key == name) return value;
  return empty;
}

// Reads the leading decimal digits: "12px" gives 12, while a missing or non-numeric argument gives
// 0, so callers cannot tell absence from zero.
int32_t ArgInt(const SEventScriptCommand& command, const char* name) {
  return int32_t(std::strtol(Arg(command, name).c_str(), nullptr, 10));
}

float ArgFloat(const SEventScriptCommand& command, const char* name) {
  const double value = std::strtod(Arg(command, name).c_str(), nullptr);
  // strtod accepts "nan", and clamp would let it through because every comparison with it is
  // false.
  if (std::isnan(value)) return 0.0f;
  // A double beyond float's range has no defined conversion, so it is pinned first: "1e300" and
  // "inf" both become FLT_MAX.
  return float(std::clamp(value, -double(FLT_MAX), double(FLT_MAX)));
}

// The word of a command without the "/" of a closing tag.
std::string CommandWord(const std::string& name, bool* closing) {
  // "/COLOR" yields "COLOR" with closing set. A lone "/" yields an empty word, which is in no
  // table entry. A caller that needs only the word passes null for closing.
  const bool slash = !name.empty() && name[0] == '/';
  if (closing) *closing = slash;
  return slash ? name.substr(1) : name;
}

void LogStrangeCommand(const std::string& word) {
  LogFormat(" !! PARSING ERROR - Strange Command : %s\n", word.c_str());
}

// Camera values are read as whole numbers, so "1.5" becomes 1, and each missing argument becomes
// 0.
SEventCameraSetting ReadCamera(const SEventScriptCommand& command) {
  SEventCameraSetting setting;
  setting.x = float(ArgInt(command, "x"));
  setting.y = float(ArgInt(command, "y"));
  setting.z = float(ArgInt(command, "z"));
  setting.up = float(ArgInt(command, "up"));
  setting.view = float(ArgInt(command, "view"));
  setting.cross = float(ArgInt(command, "cross"));
  setting.rot = float(ArgInt(command, "rot"));
  setting.pitch = float(ArgInt(command, "pitch"));
  setting.distance = float(ArgInt(command, "distance"));
  return setting;
}

// A file the server names must be a plain relative name inside the packs.
bool IsPackFileName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  // A colon could name a drive, and an embedded zero byte would end the C string passed on later
  // before the part checked here.
  if (name.find(':') != std::string::npos || name.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // Compares whole path pieces, split at either slash: "a/../b" is refused at its second piece,
  // while "a..b" passes. The "<=" lets a last, empty piece be visited, after which start is past
  // the end.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

uint32_t DefaultMilliseconds() { return XJTimer_GetMSec(); }

// Positions and offsets come from scripts and may be any number: they are summed in 64 bits and kept
// within the 32-bit range.
int32_t SaturateToInt(int64_t value) {
  return int32_t(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Without a timer the step is 0, and UpdateEventSet then runs no commands.
uint32_t DefaultFrameStep() {
  CTimer* timer = CTimer::InstancePtr();
  return timer ? timer->GetFrameStepMSec() : 0;
}

}  // namespace

// The services stay null until they are set, and the commands that need them do nothing meanwhile.
CPythonEventManager::CPythonEventManager(IFeatureTextSource& textSource)
    : m_textSource(textSource),
      m_milliseconds(DefaultMilliseconds),
      m_frameStep(DefaultFrameStep),
      m_leftTimeFormat(kDefaultLeftTimeFormat) {}

CPythonEventManager::~CPythonEventManager() { DestroyAllEventSets(); }

// An empty function brings the program's own clock back, so both members can be called without a
// check.
void CPythonEventManager::SetClocks(Clock milliseconds, Clock frameStep) {
  m_milliseconds = milliseconds ? std::move(milliseconds) : Clock(DefaultMilliseconds);
  m_frameStep = frameStep ? std::move(frameStep) : Clock(DefaultFrameStep);
}

// Unknown words give -1, which cannot be mistaken for a command because the ids start at 0.
int32_t CPythonEventManager::GetCommandId(const std::string& word) {
  auto it = CommandTable().find(word);
  return it == CommandTable().end() ? -1 : it->second;
}

// A valid index is one whose slot holds a set; a cleared slot stays in the vector as null so that
// the other indexes keep their meaning.
bool CPythonEventManager::CheckEventSetIndex(int32_t index) const {
  return index >= 0 && size_t(index) < m_slots.size() && m_slots[size_t(index)] != nullptr;
}

// Compares the pointer without reading through it, so it may be asked about a set that has already
// been released.
bool CPythonEventManager::IsSameSet(int32_t index, const SEventSet* set) const {
  return CheckEventSetIndex(index) && m_slots[size_t(index)] == set;
}

// ---------------------------------------------------------------------------------------------------
// Text lines

IFeatureText* CPythonEventManager::AcquireText() {
  // m_texts owns each text until DestroyAllEventSets, while m_freeTexts merely lists those not in
  // use. Growing m_texts moves the owning pointers, not the texts, so pointers held by lines stay
  // valid.
  if (!m_freeTexts.empty()) {
    IFeatureText* text = m_freeTexts.back();
    m_freeTexts.pop_back();
    return text;
  }
  m_texts.push_back(m_textSource.CreateText());
  return m_texts.back().get();
}

void CPythonEventManager::ReleaseText(IFeatureText* text) {
  if (!text) return;
  // Emptied before it is pooled; StartLine gives it font, colour, alignment and position again
  // when it is reused.
  text->Clear();
  m_freeTexts.push_back(text);
}

// ---------------------------------------------------------------------------------------------------
// Registration and release

int32_t CPythonEventManager::RegisterEventSet(const char* fileName) {
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  CMappedFileBlock block;
  const void* data = nullptr;
  if (!packs || !fileName || !packs->OpenFile(&block, fileName, &data) || !data) return -1;
  // The bytes are copied while the block is still alive, with the length taken from the block
  // rather than from a terminator.
  return RegisterText(std::string(static_cast<const char*>(data), size_t(block.GetSize())), false);
}

// Registers with fromString false, so a cinema file that itself starts with RUN_CINEMA does not
// load another one.
int32_t CPythonEventManager::RegisterCinemaFile(const std::string& fileName) {
  // The name comes from the server: only a plain name inside the packs is read, never a file on disk.
  CTivorPackManager* packs = CTivorPackManager::InstancePtr();
  if (!IsPackFileName(fileName)) {
    SysErrFormat("CPythonEventManager::RegisterEventSetFromString - refused cinema file name %s",
                 fileName.c_str());
    return -1;
  }
  CMappedFileBlock block;
  const void* data = nullptr;
  if (!packs || !packs->IsInPacks(fileName.c_str()) ||
      !packs->ReadFromPack(&block, fileName.c_str(), &data) || !data)
    return -1;
  return RegisterText(std::string(static_cast<const char*>(data), size_t(block.GetSize())), false);
}

int32_t CPythonEventManager::RegisterEventSetFromString(const std::string& script) {
  return RegisterText(script, true);
}

int32_t CPythonEventManager::RegisterText(const std::string& script, bool fromString) {
  // Checked before a set is acquired, so a refused script takes nothing from the pool.
  if (!m_setBound.Admits(m_setCount)) return -1;
  SEventSet* set = m_setPool.Acquire();
  if (!EventScript_ParseText(set->reader, script)) {
    // The set is in no slot and not counted yet, so it goes straight back without the bookkeeping
    // of ClearEventSet.
    ReleaseEventSet(set);
    return -1;
  }
  if (fromString) {
    SEventScriptCommand first;
    if (EventScript_PeekCommand(set->reader, &first)) {
      const std::string word = CommandWord(first.name, nullptr);
      if (word == "RUN_CINEMA") {
        const std::string fileName = Arg(first, "value");
        // The name has been copied, and this set goes back before the file is loaded: the file's
        // script takes its place instead of playing beside it.
        ReleaseEventSet(set);
        return RegisterCinemaFile(fileName);
      }
      // An unknown first word is only logged. The set is still registered, and RunNextCommand
      // steps over such a word during play.
      if (GetCommandId(word) < 0) LogStrangeCommand(word);
    }
  }
  return RegisterParsedSet(set);
}

int32_t CPythonEventManager::RegisterParsedSet(SEventSet* set) {
  // The reset leaves the reader alone, so the script parsed before this call survives it.
  ResetEventSet(*set);
  set->totalLineCount = EventScript_GetLine(set->reader);
  ++m_setCount;
  if (!m_emptySlots.empty()) {
    // The lowest empty slot is reused first: with slots 0 to 3 in use and 1 and 2 cleared, the
    // next script gets index 1. An old index can therefore come to mean a new dialogue.
    const size_t slot = *m_emptySlots.begin();
    m_emptySlots.erase(m_emptySlots.begin());
    m_slots[slot] = set;
    return int32_t(slot);
  }
  m_slots.push_back(set);
  return int32_t(m_slots.size() - 1);
}

void CPythonEventManager::ResetEventSet(SEventSet& set) {
  set.x = set.y = 0;
  set.width = 0;
  set.currentY = 0;
  set.wait = false;
  set.delay = 0;
  set.letterCount = 0;
  set.color = {1, 1, 1, 1};
  set.lineText.clear();
  // The pointers are dropped here without returning any text, which relies on ReleaseEventSet
  // having given the texts back before the set was pooled.
  set.currentLine = nullptr;
  set.currentCentred = false;
  set.lines.clear();
  set.confirmWait = false;
  set.confirmLine = nullptr;
  set.confirmStart = 0;
  set.confirmSeconds = 0;
  set.visibleStartLine = 0;
  set.visibleLineCount = kDefaultVisibleLineCount;
  set.buttonRows = 0;
  set.letterDelay = kDefaultLetterDelay;
  set.restrictedCount = kDefaultRestrictedCount;
  set.centre = false;
  set.lock = false;
  set.handler.reset();
  // Must come last: the first line is placed from the position, width, height and centring set
  // above.
  StartLine(set, false);
}

// Returns the texts and the set to their pools but leaves slot and count to the caller. It also
// suits a set that never got a line, since its list is empty and ReleaseText ignores null.
void CPythonEventManager::ReleaseEventSet(SEventSet* set) {
  for (SEventLine& line : set->lines) ReleaseText(line.text);
  set->lines.clear();
  ReleaseText(set->currentLine);
  set->currentLine = nullptr;
  // The countdown line went back with the others.
  set->confirmLine = nullptr;
  set->lineText.clear();
  set->letterCount = 0;
  // The dialogue window is let go with its set, so the script may drop it.
  set->handler.reset();
  m_setPool.Release(set);
}

void CPythonEventManager::ClearEventSet(int32_t index) {
  if (!CheckEventSetIndex(index)) return;
  SEventSet* set = m_slots[size_t(index)];
  // With the slot emptied, IsSameSet tells an UpdateEventSet or AllProcessEventSet further up the
  // call stack that its set is gone.
  m_slots[size_t(index)] = nullptr;
  m_emptySlots.insert(size_t(index));
  --m_setCount;
  ReleaseEventSet(set);
}

void CPythonEventManager::DestroyAllEventSets() {
  for (SEventSet*& set : m_slots) {
    // Releasing puts texts on the free list, so this has to happen before the texts themselves are
    // destroyed below.
    if (set) ReleaseEventSet(set);
    set = nullptr;
  }
  m_slots.clear();
  m_emptySlots.clear();
  m_setCount = 0;
  m_setBound.Reset();
  m_setPool.DestroyAll();
  // The free list holds plain pointers into m_texts and must be emptied along with it.
  m_freeTexts.clear();
  m_texts.clear();
}

// ---------------------------------------------------------------------------------------------------
// Lines

void CPythonEventManager::StartLine(SEventSet& set, bool centre) {
  // Only drops the pointer: the caller has already moved the old text into lines or released it.
  // Without a default font it stays null, so each user of currentLine has to check it.
  set.currentLine = nullptr;
  set.currentCentred = false;
  if (!m_textSource.HasDefaultFont()) {
    SysErrFormat("CPythonEventManager::InsertLine - CANNOT_FIND_DEFAULT_FONT");
    return;
  }
  IFeatureText* text = AcquireText();
  text->SetDefaultFont();
  text->SetColor(0xFFFFFFFF);
  text->SetText("");
  float x;
  // For a box at x 100 with width 300, a centred line is anchored at 250, a right-to-left one at
  // 400 and any other at 100. RelayoutEventSet repeats this rule, and the two must agree.
  if (centre || set.centre) {
    text->SetHorizontalAlign(CGraphicTextInstance::HORIZONTAL_ALIGN_CENTER);
    set.currentCentred = true;
    x = float(int64_t(set.x) + set.width / 2);
  } else {
    text->SetHorizontalAlign(CGraphicTextInstance::HORIZONTAL_ALIGN_LEFT);
    x = float(GetActiveCodePage() == kRightToLeftCodePage ? int64_t(set.x) + set.width : set.x);
  }
  text->SetPosition(x, float(int64_t(set.y) + set.currentY));
  set.currentLine = text;
  // The letter count is per line, as it is compared with restrictedCount to decide where the line
  // ends.
  set.letterCount = 0;
  set.lineText.clear();
}

// Ends the current line and opens the next. The centre flag concerns the new line, inlineX the one
// being ended, and 0 there means no shift.
void CPythonEventManager::InsertLine(SEventSet& set, bool centre, int32_t inlineX) {
  if (IFeatureText* current = set.currentLine) {
    int32_t textWidth = 0;
    // Brought up to date before measuring, as in GetLineHeight.
    current->Update();
    current->GetTextSize(&textWidth, nullptr);
    int32_t xOffset;
    // With inlineX 100 and a text 40 wide, a left-anchored line gets 100 - 20 - 20 = 60. In a
    // right-to-left box 300 wide it gets 300 + 20 + 20 - 100 = 240. A centred line ignores
    // inlineX.
    if (set.currentCentred)
      xOffset = set.width / 2;
    else if (GetActiveCodePage() == kRightToLeftCodePage)
      xOffset = SaturateToInt(int64_t(set.width) + (inlineX != 0 ? 20 + int64_t(textWidth / 2) - inlineX : 0));
    else
      xOffset = inlineX != 0 ? SaturateToInt(int64_t(inlineX) - textWidth / 2 - 20) : 0;
    // Offsets are kept relative to the box so that the line can follow it; the text itself moves
    // at the next RelayoutEventSet.
    set.lines.push_back({xOffset, set.currentY, current});
    set.currentY = SaturateToInt(int64_t(set.currentY) + kLineHeight);
  }
  // Comes after currentY has advanced, because the new line is placed from it.
  StartLine(set, centre);
  // Without a font the line is gone all the same; its letters start over with the next one.
  set.letterCount = 0;
  set.lineText.clear();
}

// Leaves currentY and buttonRows as they are. WAIT sets currentY to 0, so a script that waits and
// then clears starts again at the top.
void CPythonEventManager::ClearText(SEventSet& set) {
  // The cleared lines go back to the pool; a countdown among them is forgotten with its line.
  for (SEventLine& line : set.lines) {
    // The released text may soon serve another line, and a countdown still pointing at it would
    // overwrite that line each frame.
    if (line.text == set.confirmLine) set.confirmLine = nullptr;
    ReleaseText(line.text);
  }
  set.lines.clear();
  if (set.currentLine == set.confirmLine) set.confirmLine = nullptr;
  ReleaseText(set.currentLine);
  set.currentLine = nullptr;
  StartLine(set, false);
}

// Space for the button row is taken before the callback, since the set may be gone afterwards. The
// local handler pointer keeps the callback alive while it runs.
void CPythonEventManager::MakeNextButton(SEventSet& set, int32_t type) {
  set.currentY = SaturateToInt(int64_t(set.currentY) + kButtonRowHeight);
  if (ScriptCallbackPtr handler = set.handler) handler->Call("MakeNextButton", {type});
}

void CPythonEventManager::ShowLineText(SEventSet& set) {
  if (set.currentLine) set.currentLine->SetText(set.lineText.c_str());
}

// The name appears at once, not letter by letter, and costs one letter's delay. Its length is
// counted in bytes and the line breaks after it: at 28 of 30, a 5-byte name stays whole on the
// line and the next text starts below.
void CPythonEventManager::AppendName(SEventSet& set, const std::string& name) {
  set.lineText += name;
  ShowLineText(set);
  set.letterCount += int32_t(name.size());
  if (set.letterCount >= set.restrictedCount) InsertLine(set, false, 0);
  set.delay = set.letterDelay;
}

// Finished lines use their stored offsets, while the current line is worked out anew. It goes by
// currentCentred rather than centre, because a single line can be centred on its own.
void CPythonEventManager::RelayoutEventSet(SEventSet& set) {
  for (SEventLine& line : set.lines)
    line.text->SetPosition(float(int64_t(set.x) + line.xOffset), float(int64_t(set.y) + line.yOffset));
  if (set.currentLine) {
    int64_t x = set.x;
    if (set.currentCentred)
      x += set.width / 2;
    else if (GetActiveCodePage() == kRightToLeftCodePage)
      x += set.width;
    set.currentLine->SetPosition(float(x), float(int64_t(set.y) + set.currentY));
  }
}

// ---------------------------------------------------------------------------------------------------
// Playing

void CPythonEventManager::UpdateEventSet(int32_t index, int32_t x, int32_t y) {
  if (!CheckEventSetIndex(index)) return;
  SEventSet* set = m_slots[size_t(index)];
  set->x = x;
  set->y = y;
  // Position and countdown are brought up to date first, so they keep going while the set waits or
  // is locked.
  RelayoutEventSet(*set);

  if (set->confirmWait && set->confirmLine) {
    // The clock's whole seconds since the start's, with the time since taken across the clock's wrap.
    const uint32_t waited = m_milliseconds() - set->confirmStart;
    // Starting at 5700 with 10 seconds and read at 8400, waited is 2700, and (700 + 2700) / 1000 =
    // 3 leaves 7. Keeping the start's 700 makes the number change when the clock's own second
    // does.
    int64_t left = set->confirmSeconds - (int64_t(set->confirmStart % 1000) + int64_t(waited)) / 1000;
    if (left < 1) left = 0;
    std::string text = m_leftTimeFormat;
    // Only the first "%d" is filled in, by plain replacement, so other percent signs in the format
    // appear as they are.
    const size_t mark = text.find("%d");
    if (mark != std::string::npos) text.replace(mark, 2, std::to_string(left));
    set->confirmLine->SetText(text.c_str());
  }
  if (set->lock) return;

  // In 64 bits: a script's delay can be any 32-bit number.
  int64_t s = int64_t(m_frameStep());
  // s is the frame time still to spend and d the pause still to sit out. An overdue or negative
  // delay counts as 0.
  int64_t d = std::max<int64_t>(0, int64_t(set->delay) - s);
  // A zero step leaves the stored delay untouched.
  if (s <= 0) return;
  // Commands run while the frame has time left. The loop also ends as soon as the set waits or is
  // locked: those commands take no time, and an idle set would otherwise spin here for ever.
  for (int32_t run = 0; run < kMaxCommandsPerFrame; ++run) {
    // With no delay pending, a 16 ms frame and a letter delay of 10: the first letter runs, its 10
    // ms leave 6, the second letter runs, and 6 of its 10 ms are paid. The remaining 4 are stored
    // for the next frame.
    const int64_t before = d;
    d -= s;
    if (d > 0) {
      set->delay = int32_t(d);
      return;
    }
    s -= before;
    // Reached when the time left exactly covers the pause: d is then 0, and the next command
    // starts with the next frame.
    if (s <= 0) {
      set->delay = int32_t(d);
      return;
    }
    RunNextCommand(index, *set);
    if (!IsSameSet(index, set)) return;  // a callback cleared the set
    d = set->delay;
    // A negative delay comes from a script's value or from Skip called inside a callback. It ends
    // this frame, and the next one starts without a pause.
    if (d < 0) {
      set->delay = 0;
      return;
    }
    if (set->wait || set->lock) return;
  }
}

// Plays without pacing until the set waits or is locked. The end of the script also stops the
// loop, because RunNextCommand then sets wait.
void CPythonEventManager::AllProcessEventSet(int32_t index) {
  if (!CheckEventSetIndex(index)) return;
  SEventSet* set = m_slots[size_t(index)];
  while (!set->wait && !set->lock) {
    RunNextCommand(index, *set);
    if (!IsSameSet(index, set)) return;
  }
}

void CPythonEventManager::RunNextCommand(int32_t index, SEventSet& set) {
  if (set.wait) return;
  SEventScriptCommand command;
  if (!EventScript_PopCommand(set.reader, &command)) {
    // A finished script counts as waiting, so IsWait is true for it as well. Skip clears the flag,
    // but the next attempt to run a command sets it again.
    set.wait = true;
    return;
  }
  bool closing = false;
  const std::string word = CommandWord(command.name, &closing);
  const int32_t id = GetCommandId(word);
  if (id < 0) {
    LogStrangeCommand(word);
    return;
  }
  RunCommand(index, set, id, closing, command);
}

void CPythonEventManager::RunCommand(int32_t, SEventSet& set, int32_t id, bool closing,
                                     const SEventScriptCommand& command) {
  // Script callbacks come last in each command: a callback may clear or destroy the set.
  ScriptCallbackPtr handler = set.handler;
  // Local copies keep both callbacks alive and usable even if a callback replaces them or clears
  // the set.
  ScriptCallbackPtr window = m_interfaceWindow;
  auto callHandler = [&](const char* method, std::vector<ScriptCallbackArg> args) {
    if (handler) handler->Call(method, args);
  };
  auto callWindow = [&](const char* method, std::vector<ScriptCallbackArg> args) {
    if (window) window->Call(method, args);
  };

  switch (id) {
    case EVENT_TYPE_LETTER: {
      const std::string& value = Arg(command, "value");
      set.lineText += value;
      if (set.currentLine) {
        set.currentLine->SetText(set.lineText.c_str());
        set.currentLine->SetColor(PackFloatColor({set.color.r, set.color.g, set.color.b, 1.0f}));
      }
      // Counts bytes, and the letter that reaches the limit still belongs to the line it ends.
      set.letterCount += int32_t(value.size());
      if (set.letterCount >= set.restrictedCount) InsertLine(set, false, 0);
      set.delay = set.letterDelay;
      break;
    }
    case EVENT_TYPE_COLOR:
      // A closing tag goes back to white, not to the colour before the opening tag, so colours do
      // not nest.
      set.color =
          closing ? SFloatColor{1, 1, 1, 1}
                  : SFloatColor{ArgFloat(command, "r"), ArgFloat(command, "g"), ArgFloat(command, "b"), 1};
      break;
    case EVENT_TYPE_COLOR256:
      // The same colours on a scale of 0 to 255: 128 becomes about 0.5.
      set.color = closing ? SFloatColor{1, 1, 1, 1}
                          : SFloatColor{ArgFloat(command, "r") / 255.0f, ArgFloat(command, "g") / 255.0f,
                                        ArgFloat(command, "b") / 255.0f, 1};
      break;
    case EVENT_TYPE_DELAY:
      // Takes effect from the next letter or name, which copies letterDelay into delay.
      set.letterDelay = closing ? kDefaultLetterDelay : ArgInt(command, "value");
      break;
    case EVENT_TYPE_ENTER:
      InsertLine(set, false, 0);
      break;
    case EVENT_TYPE_WAIT:
      // Whatever is placed after the wait starts from the top of the box again; the existing lines
      // keep their own offsets.
      set.currentY = 0;
      set.wait = true;
      break;
    case EVENT_TYPE_CLEAR:
    case EVENT_TYPE_CLEAR_TEXT:
      ClearText(set);
      break;
    case EVENT_TYPE_QUESTION: {
      // The argument values are the answers, numbered from 0 in script order; their names go
      // unused. The handler is told the count first.
      if (command.arguments.empty()) break;
      callHandler("MakeQuestion", {int32_t(command.arguments.size())});
      int32_t i = 0;
      for (const auto& [name, value] : command.arguments) callHandler("AppendQuestion", {value, i++});
      break;
    }
    case EVENT_TYPE_NEXT:
      // GetLineCount adds these rows to the finished lines.
      set.buttonRows += 2;
      MakeNextButton(set, BUTTON_TYPE_NEXT);
      break;
    case EVENT_TYPE_DONE:
      set.buttonRows += 2;
      // Does the work of MakeNextButton through the local handler, so DoneEvent still reaches it
      // if the first callback clears the set.
      set.currentY = SaturateToInt(int64_t(set.currentY) + kButtonRowHeight);
      callHandler("MakeNextButton", {int32_t(BUTTON_TYPE_DONE)});
      callHandler("DoneEvent", {});
      break;
    case EVENT_TYPE_LEFT_IMAGE:
      callHandler("OnLeftImage", {Arg(command, "src")});
      break;
    case EVENT_TYPE_TOP_IMAGE:
      callHandler("OnTopImage", {Arg(command, "src")});
      break;
    case EVENT_TYPE_BACKGROUND_IMAGE:
      callHandler("OnBackgroundImage", {Arg(command, "src")});
      break;
    case EVENT_TYPE_TITLE_IMAGE:
      callHandler("OnTitleImage", {Arg(command, "src")});
      break;
    case EVENT_TYPE_IMAGE:
      callHandler("OnImage", {ArgInt(command, "x"), ArgInt(command, "y"), Arg(command, "src")});
      break;
    case EVENT_TYPE_ADD_MAP_SIGNAL:
      if (m_atlas) {
        m_atlas->AddSignalPoint(ArgFloat(command, "x"), ArgFloat(command, "y"));
        m_atlas->ShowAtlasWindow();
      }
      break;
    case EVENT_TYPE_CLEAR_MAP_SIGNAL:
      if (m_atlas) m_atlas->ClearAllSignalPoints();
      break;
    case EVENT_TYPE_SET_CENTER_MAP_POSITION:
      if (m_atlas) m_atlas->SetAtlasCenterPosition(ArgInt(command, "x"), ArgInt(command, "y"));
      break;
    // Known words without effect here, so they are not logged as strange. RUN_CINEMA acts only as
    // the first command of a script given as a string, in RegisterText.
    case EVENT_TYPE_SET_MESSAGE_POSITION:
    case EVENT_TYPE_ADJUST_MESSAGE_POSITION:
    case EVENT_TYPE_RUN_CINEMA:
      break;
    case EVENT_TYPE_QUEST_BUTTON: {
      const std::string& name = Arg(command, "name");
      const std::string& iconName = Arg(command, "icon_name");
      const int32_t index = ArgInt(command, "idx");
      // The highlighted quest name takes precedence over any icon the script names. Without an
      // icon the simpler RecvQuest is called.
      if (name == kHighlightQuestName)
        callWindow("BINARY_RecvQuest", {index, name, std::string("highlight"), std::string()});
      else if (iconName.empty())
        callWindow("RecvQuest", {index, name});
      else
        callWindow("BINARY_RecvQuest", {index, name, Arg(command, "icon_type"), iconName});
      break;
    }
    case EVENT_TYPE_QUEST_BUTTON_CLOSE:
      callWindow("BINARY_ClearQuest", {ArgInt(command, "idx")});
      break;
    case EVENT_TYPE_SLEEP:
      set.delay = ArgInt(command, "value");
      break;
    case EVENT_TYPE_SET_CAMERA:
      if (m_camera) m_camera->SetEventCamera(ReadCamera(command));
      break;
    case EVENT_TYPE_BLEND_CAMERA:
      if (m_camera) m_camera->BlendEventCamera(ReadCamera(command), float(ArgInt(command, "blendtime")));
      break;
    case EVENT_TYPE_RESTORE_CAMERA:
      if (m_camera) m_camera->SetDefaultCamera();
      break;
    case EVENT_TYPE_FADE_OUT:
    case EVENT_TYPE_FADE_IN:
    case EVENT_TYPE_WHITE_OUT:
    case EVENT_TYPE_WHITE_IN: {
      // Indexed by the distance from EVENT_TYPE_FADE_OUT, so the names must keep the order of the
      // four enumerators, and those must stay consecutive.
      static const char* const kFades[] = {"FadeOut", "FadeIn", "WhiteOut", "WhiteIn"};
      // Locked before the callback, so that a handler calling EndEventProcess at once is not
      // overruled. Without a handler the set stays locked until somebody calls it.
      set.lock = true;
      callHandler(kFades[id - EVENT_TYPE_FADE_OUT], {ArgFloat(command, "speed")});
      break;
    }
    case EVENT_TYPE_TEXT_HORIZONTAL_ALIGN_CENTER:
      // Holds for all later lines of the set; only a reset turns it off, and a closing tag does
      // the same as an opening one.
      set.centre = true;
      if (set.currentLine) {
        set.currentLine->SetHorizontalAlign(CGraphicTextInstance::HORIZONTAL_ALIGN_CENTER);
        set.currentCentred = true;
        RelayoutEventSet(set);
      }
      break;
    case EVENT_TYPE_DUNGEON_RESULT:
      callWindow("ShowDungeonResult",
                 {ArgInt(command, "killstone_count"), ArgInt(command, "killmob_count"),
                  ArgInt(command, "find_hidden"), ArgInt(command, "hidden_total"),
                  ArgInt(command, "use_potion"), ArgInt(command, "is_revived"), ArgInt(command, "killallmob"),
                  ArgInt(command, "total_time"), ArgInt(command, "bonus_exp")});
      break;
    case EVENT_TYPE_ITEM_NAME: {
      CItemManager* items = CItemManager::InstancePtr();
      CItemData* item = nullptr;
      // An unknown item adds neither text nor delay.
      if (!items || !items->FindItemData(uint32_t(ArgInt(command, "value")), &item) || !item) break;
      // Tints the line through its text only. The set's colour is unchanged, and the next letter
      // applies it again.
      if (set.currentLine) set.currentLine->SetColor(PackFloatColor({1.0f, 0.2f, 0.2f, 1.0f}));
      AppendName(set, item->GetDisplayName());
      break;
    }
    case EVENT_TYPE_MONSTER_NAME: {
      std::string name;
      if (!m_monsterNames || !m_monsterNames->FindMonsterName(uint32_t(ArgInt(command, "value")), &name))
        break;
      AppendName(set, name);
      break;
    }
    case EVENT_TYPE_WINDOW_SIZE:
      callHandler("OnSize", {ArgInt(command, "width"), ArgInt(command, "height")});
      break;
    case EVENT_TYPE_INPUT:
      InsertLine(set, false, 0);
      callHandler("OnInput", {});
      break;
    case EVENT_TYPE_CONFIRM_WAIT:
      set.confirmWait = true;
      // Taken before InsertLine moves this text into lines. From then on UpdateEventSet replaces
      // its contents with the countdown; without a font it is null and no countdown is written.
      set.confirmLine = set.currentLine;
      set.confirmStart = m_milliseconds();
      set.confirmSeconds = ArgInt(command, "timeout");
      InsertLine(set, true, 0);
      MakeNextButton(set, BUTTON_TYPE_CANCEL);
      break;
    case EVENT_TYPE_END_CONFIRM_WAIT: {
      // Ends the countdown of all sets, not just this one. The handlers are collected first
      // because CloseSelf may clear or register sets and so change m_slots during the loop.
      std::vector<ScriptCallbackPtr> waiting;
      for (SEventSet* other : m_slots) {
        if (!other || !other->confirmWait) continue;
        other->confirmWait = false;
        other->confirmLine = nullptr;
        other->confirmStart = 0;
        other->confirmSeconds = 0;
        waiting.push_back(other->handler);
      }
      for (const ScriptCallbackPtr& waitingHandler : waiting)
        if (waitingHandler) waitingHandler->Call("CloseSelf", {});
      break;
    }
    case EVENT_TYPE_INSERT_IMAGE: {
      set.buttonRows += 2;
      const std::string& imageName = Arg(command, "image_name");
      const std::string& title = Arg(command, "title");
      // With an image name the picture is shown by name, otherwise the icon is given by its type
      // and idx.
      if (!imageName.empty())
        callHandler("OnInsertImage", {imageName, title, title, Arg(command, "desc"), ArgInt(command, "index"),
                                      ArgInt(command, "total")});
      else
        callHandler("OnInsertItemIcon",
                    {Arg(command, "image_type"), ArgInt(command, "idx"), title, Arg(command, "desc"),
                     ArgInt(command, "index"), ArgInt(command, "total")});
      break;
    }
    case EVENT_TYPE_SELECT_ITEM:
      callWindow("BINARY_OpenSelectItemWindow", {});
      break;
    default:
      break;
  }
}

void CPythonEventManager::RenderEventSet(int32_t index) {
  if (!CheckEventSetIndex(index)) return;
  SEventSet& set = *m_slots[size_t(index)];
  const int64_t start = set.visibleStartLine;
  const int64_t end = start + set.visibleLineCount;
  int64_t number = 0;
  for (SEventLine& line : set.lines) {
    if (number >= start && number < end) {
      line.text->Update();
      line.text->Render(nullptr);
    }
    ++number;
  }
  if (set.currentLine && number >= start && number < end) {
    set.currentLine->Update();
    set.currentLine->Render(nullptr);
  }
}

void CPythonEventManager::Skip(int32_t index) {
  SEventSet* set = GetEventSet(index);
  if (!set) return;
  if (set->wait) {
    set->wait = false;
    set->delay = 0;
  } else {
    // The next UpdateEventSet takes a negative delay as 0, so the pending pause is cut short; the
    // text after it types at its usual pace.
    set->delay = -1000;
  }
}

bool CPythonEventManager::IsWait(int32_t index) {
  SEventSet* set = GetEventSet(index);
  return set && set->wait;
}

// Lifts the lock a fade command set, letting the commands after it run.
void CPythonEventManager::EndEventProcess(int32_t index) {
  if (SEventSet* set = GetEventSet(index)) set->lock = false;
}

void CPythonEventManager::SelectAnswer(int32_t index, int32_t answer) {
  if (!CheckEventSetIndex(index) || !m_senders) return;
  // Only the low byte is sent: 256 goes out as 0 and -1 as 255. The index is checked but is not
  // part of the call.
  m_senders->SendScriptAnswerPacket(uint8_t(answer & 0xFF));
}

void CPythonEventManager::SetEventHandler(int32_t index, ScriptCallbackPtr handler) {
  if (SEventSet* set = GetEventSet(index)) set->handler = std::move(handler);
}

// With a count of 0 or less, each letter ends its line.
void CPythonEventManager::SetRestrictedCount(int32_t index, int32_t count) {
  if (SEventSet* set = GetEventSet(index)) set->restrictedCount = count;
}

// Finished lines keep the offsets worked out from the old width; the current line follows at the
// next layout.
void CPythonEventManager::SetEventSetWidth(int32_t index, int32_t width) {
  if (SEventSet* set = GetEventSet(index)) set->width = width;
}

void CPythonEventManager::SetYPosition(int32_t index, int32_t y) {
  if (SEventSet* set = GetEventSet(index)) {
    // Lasts until the next UpdateEventSet, which sets the position from its own arguments.
    set->y = y;
    RelayoutEventSet(*set);
  }
}

void CPythonEventManager::SetVisibleLineCount(int32_t index, int32_t count) {
  if (SEventSet* set = GetEventSet(index)) set->visibleLineCount = std::max(1, count);
}

void CPythonEventManager::SetVisibleStartLine(int32_t index, int32_t line) {
  SEventSet* set = GetEventSet(index);
  // The cast turns a negative line into a huge number, which is refused. A value equal to the
  // number of finished lines is allowed and shows just the current one.
  if (set && uint32_t(line) <= set->lines.size()) set->visibleStartLine = line;
}

int32_t CPythonEventManager::GetVisibleStartLine(int32_t index) {
  SEventSet* set = GetEventSet(index);
  return set ? set->visibleStartLine : 0;
}

int32_t CPythonEventManager::GetLineCount(int32_t index) {
  SEventSet* set = GetEventSet(index);
  return set ? int32_t(set->lines.size()) + set->buttonRows : 0;
}

int32_t CPythonEventManager::GetProcessedLineCount(int32_t index) {
  SEventSet* set = GetEventSet(index);
  return set ? int32_t(set->lines.size()) : 0;
}

int32_t CPythonEventManager::GetTotalLineCount(int32_t index) {
  SEventSet* set = GetEventSet(index);
  return set ? set->totalLineCount : 0;
}

int32_t CPythonEventManager::GetLineHeight(int32_t index) {
  SEventSet* set = GetEventSet(index);
  if (!set) return 0;
  // Measures the first finished line, else the one being typed; without either the height is 0.
  IFeatureText* text = !set->lines.empty() ? set->lines.front().text : set->currentLine;
  if (!text) return 0;
  int32_t height = 0;
  text->Update();
  text->GetTextSize(nullptr, &height);
  return height;
}

int32_t CPythonEventManager::GetEventSetLocalYPosition(int32_t index) {
  SEventSet* set = GetEventSet(index);
  return set ? set->currentY : 0;
}

void CPythonEventManager::AddEventSetLocalYPosition(int32_t index, int32_t amount) {
  if (SEventSet* set = GetEventSet(index)) set->currentY = SaturateToInt(int64_t(set->currentY) + amount);
}

void CPythonEventManager::InsertText(int32_t index, const std::string& text, int32_t inlineX) {
  SEventSet* set = GetEventSet(index);
  if (!set) return;
  // Replaces whatever was typed on the current line so far, then ends that line. An inlineX of 0
  // centres it, and any other value sets the offset in InsertLine.
  set->lineText = text;
  if (set->currentLine) {
    set->currentLine->SetText(text.c_str());
    if (inlineX == 0) {
      set->currentLine->SetHorizontalAlign(CGraphicTextInstance::HORIZONTAL_ALIGN_CENTER);
      set->currentCentred = true;
    }
  }
  InsertLine(*set, false, inlineX);
}

void CPythonEventManager::SetFontColor(int32_t index, uint32_t argb) {
  SEventSet* set = GetEventSet(index);
  if (!set) return;
  // Unpacks alpha, red, green and blue from the highest byte down: 0xFFFF8000 gives red 1.0, green
  // about 0.5 and blue 0.
  set->color = {float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f};
  // The line is always given full opacity, as LETTER also does, whatever alpha was passed.
  if (set->currentLine) set->currentLine->SetColor(0xFF000000 | (argb & 0x00FFFFFF));
}
