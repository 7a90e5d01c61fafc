/*
 * Turns typed characters, composition messages, pastes and input-method notifications into changes
 * of one shared edit state, which drawing reads back through the getters. Every insertion at the
 * caret ends in InsertString, where the limits are checked; typed units pass IsAllowedUnit first,
 * and text from outside passes FilterOutsideText. Limits, filters, sink and backend belong to the
 * CIME object, while text, caret, composition, layout and candidates live behind State().
 * CancelComposition, EnableIME and SetCaretRect do nothing until AttachToWindow has run, and typed
 * or composed input is taken only while capture is on.
 */
#include "ui/IME.h"

#include <algorithm>
#include <cstdio>

#include "core/CodePage.h"
#include "ui/TextEncoding.h"
#include "ui/TextTag.h"

namespace {

// The caret counts UTF-16 units of text and must stay between 0 and text.size(): GetText and
// InsertString use it as an offset without checking it.
struct SIMEState {
  std::u16string text;
  int32_t caret = 0;
  std::u16string composition;
  // Half-open range of the target clause, in units of the composition; equal values mean that no
  // clause is marked.
  int32_t clauseStart = 0, clauseEnd = 0;
  void* window = nullptr;
  // The input method of the attached window.
  IIMEBackend* backend = nullptr;
  bool initialised = false;
  bool captureInput = false;
  // The first surrogate of a letter beyond the first plane, waiting for its second.
  char16_t highSurrogate = 0;
  bool imeEnabled = false;
  // Set while CancelComposition runs, so that a call back into it from the backend or the sink
  // returns at once.
  bool cancelling = false;
  uint32_t layoutCodePage = 65001;
  uint32_t imeCodePage = 65001;

  // The keyboard layout and the input method's state.
  SKeyboardLayout layout;
  // lastHkl starts at 0, so this flag is what tells a layout of 0 already examined from no look at
  // all.
  bool layoutExamined = false;
  uint32_t lastHkl = 0;
  uint32_t keyboardCodePage = 65535;  // ANSI code page of the layout's language, unknown before the first look
  uint32_t languageId = 0;
  // As CheckIMEState sets it: 0 for no open input method, 1 for an open one or Chinese native
  // mode, 2 for a Chinese one outside native mode.
  int32_t imeState = 0;
  bool chineseInputProcessor = false;
  bool otherMakerPinyin = false;
  bool hasGetReadingString = false;
  bool imeIdCached = false;
  // The layout imeId was computed for; GetImeId computes again when the current one differs.
  uint32_t imeIdLayout = 0;
  uint32_t imeId[2] = {};

  // The candidate page and the reading string the interface draws.
  SCandidatePage candidates;
  std::u16string reading;
  int32_t readingError = 0;
};

SIMEState& State() {
  static SIMEState state;
  return state;
}

// Cuts UTF-8 text to at most max bytes, never inside a character.
void CutUtf8(std::string* text, size_t max) {
  if (text->size() <= max) return;
  // text[max] exists here because the text is longer than max. The loop steps back while the first
  // byte to be dropped is a continuation byte: two 3-byte characters cut at 4 go back to 3, so the
  // first stays whole.
  size_t end = max;
  while (end > 0 && (static_cast<uint8_t>((*text)[end]) & 0xC0) == 0x80) --end;
  text->resize(end);
}

// The limits count bytes of the output code page, so the text is converted just to be measured.
size_t ByteCount(uint32_t codePage, const std::u16string& units) {
  return WideToMultiByte(codePage, units).size();
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The units of the character that starts at i: two for a surrogate pair, else one.
int32_t UnitsOfCharacterAt(const std::u16string& text, int32_t i) {
  const size_t at = size_t(i);
  return at + 1 < text.size() && IsHighSurrogate(text[at]) && IsLowSurrogate(text[at + 1]) ? 2 : 1;
}

// The units of the character that ends just before i.
int32_t UnitsOfCharacterBefore(const std::u16string& text, int32_t i) {
  const size_t at = size_t(i);
  // The lower bound of 2 keeps both lookups inside the text; at position 1 there is no room for a
  // pair.
  return at >= 2 && at <= text.size() && IsLowSurrogate(text[at - 1]) && IsHighSurrogate(text[at - 2]) ? 2 : 1;
}

// Overwrites the units, then empties the text; the buffer is kept for the next text.
void WipeUnits(std::u16string* text) {
  // Writes through volatile must be carried out; plain ones could be dropped as dead, since
  // clear() follows.
  volatile char16_t* unit = text->data();
  for (size_t i = 0; i < text->size(); ++i) unit[i] = 0;
  text->clear();
}

}  // namespace

CIME::CIME() = default;

CIME::~CIME() { DetachFromWindow(); }

void CIME::SetBackend(IIMEBackend* backend) {
  m_backend = backend;
  SIMEState& s = State();
  // The static SetCaretRect has no object to ask and reads the backend from the shared state, so
  // an attached window has to learn of the change here.
  if (s.initialised) s.backend = backend;
}

bool CIME::AttachToWindow(void* window) {
  SIMEState& s = State();
  // A second call keeps the first window and still reports success; changing the window takes a
  // DetachFromWindow in between.
  if (s.initialised) return true;
  s.window = window;
  s.backend = m_backend;
  // Must come before CancelComposition below, which returns early while this is false.
  s.initialised = true;
  s.imeCodePage = 65001;
  // Fills s.layout, which LoadIMEFile reads next.
  CheckInputLocale();
  LoadIMEFile();
  CancelComposition();
  m_uiLess.SetupSinks(m_backend);
  CheckIMEState();
  // CheckIMEState leaves the flag alone in UI-less mode, so it is set here, with the input
  // processor's own answer in place of the layout's isIME.
  if (m_uiLess.IsActive()) {
    s.chineseInputProcessor =
        PrimaryLanguageOfLayout(s.layout.hkl) == 0x04 && m_uiLess.IsInputProcessorActive();
    m_uiLess.UpdateImeState(false);
  }
  return true;
}

void CIME::DetachFromWindow() {
  SIMEState& s = State();
  // The sinks are released only after an attach, and a second detach does nothing. Text, caret and
  // composition outlive the window.
  if (!s.initialised) return;
  m_uiLess.ReleaseSinks();
  s.window = nullptr;
  s.backend = nullptr;
  s.initialised = false;
  s.imeEnabled = false;
}

void CIME::EnableCaptureInput() { State().captureInput = true; }
void CIME::DisableCaptureInput() { State().captureInput = false; }
bool CIME::IsCaptureInput() const { return State().captureInput; }

void CIME::EnableIME(bool enable) {
  SIMEState& s = State();
  if (!s.initialised || !s.window) return;
  // Without a backend the result is always disabled, whatever was asked for.
  const bool available = enable && m_backend != nullptr;
  if (m_backend) m_backend->EnableContext(available);
  s.imeEnabled = available;
  if (available) CheckIMEState();
  m_uiLess.AdviseUIElementSink(available);
}

void CIME::SetInputMode(uint32_t mode) {
  // Kept for GetInputMode when there is no backend; with one, the backend's own mode is reported.
  m_inputMode = mode;
  if (m_backend) m_backend->SetConversionMode(mode);
}

uint32_t CIME::GetInputMode() const { return m_backend ? m_backend->GetConversionMode() : m_inputMode; }

bool CIME::IsIMEEnabled() const { return State().imeEnabled; }

void CIME::SetLayoutCodePage(uint32_t codePage) {
  SIMEState& s = State();
  if (s.layoutCodePage == codePage) return;
  // The edit text is UTF-16 and stays as typed.
  s.layoutCodePage = codePage;
  // Only the decoding of later pastes changes, but the sink hears of it.
  if (m_sink) m_sink->OnChangeCodePage();
}

uint32_t CIME::GetCodePage() const { return State().imeCodePage; }

std::string CIME::GetCodePageMarker() const {
  const uint32_t codePage = GetCodePage();
  if (codePage == GetActiveCodePage()) return {};
  // UTF-8's number has five digits and would come out of the remainder below as 5001, so it has a
  // marker of its own.
  if (codePage == 65001) return "@9999";
  char marker[16];
  // Always four digits: 949 becomes "@0949".
  std::snprintf(marker, sizeof(marker), "@%04u", codePage % 10000);
  return marker;
}

void CIME::SetText(const char* bytes, int32_t length) {
  SIMEState& s = State();
  // The old text may be a password: its units are overwritten, not only forgotten.
  WipeUnits(&s.composition);
  s.clauseStart = s.clauseEnd = 0;
  WipeUnits(&s.text);
  if (bytes && length > 0) {
    const char* end = bytes + length;
    // Bytes before the first marker are read as UTF-8.
    uint32_t codePage = 65001;
    // Every marker switches the code page of the bytes after it.
    for (const char* p = bytes; p < end;) {
      const char* marker = FindCodePageMarker(p, end);
      // Each stretch up to the next marker is decoded with the page in force, and the marker
      // itself is left out of the text.
      s.text += MultiByteToWide(codePage, std::string_view(p, size_t(marker - p)));
      if (marker == end) break;
      codePage = ParseCodePageMarker(marker);
      p = marker + kCodePageMarkerLength;
    }
    if (s.text.size() > size_t(kMaxUnits)) {
      // Never keep half a surrogate pair at the cut.
      size_t keep = size_t(kMaxUnits);
      if (IsHighSurrogate(s.text[keep - 1])) --keep;
      // The cut-off tail is overwritten for the same reason as the old text: resize alone would
      // leave its units in the buffer.
      std::fill(s.text.begin() + std::ptrdiff_t(keep), s.text.end(), u'\0');
      s.text.resize(keep);
    }
  }
  // The caret stays where it was unless the new text is shorter; then it moves to the end.
  s.caret = std::min<int32_t>(s.caret, int32_t(s.text.size()));
}

std::string CIME::GetText(bool withMarker) const {
  const SIMEState& s = State();
  const uint32_t codePage = GetCodePage();
  // The text is split at the caret so that the composition shows where its result will go in.
  std::string out = WideToMultiByte(codePage, std::u16string_view(s.text).substr(0, size_t(s.caret)));
  out += WideToMultiByte(codePage, s.composition);
  out += WideToMultiByte(codePage, std::u16string_view(s.text).substr(size_t(s.caret)));
  if (withMarker) {
    // ASCII bytes need no marker, so pure ASCII text comes back without one even when it is asked
    // for.
    const auto high =
        std::find_if(out.begin(), out.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
    if (high != out.end()) out.insert(size_t(high - out.begin()), GetCodePageMarker());
  }
  return out;
}

int32_t CIME::GetCursorPosition() {
  const SIMEState& s = State();
  // Counts only the visible part of what lies before the caret, so tags do not add to the
  // position.
  return TextTag_CountVisible(s.text.data(), s.caret);
}

void CIME::SetCursorPosition(int32_t shown) {
  SIMEState& s = State();
  const int32_t length = int32_t(s.text.size());
  // A position below 0 or beyond the stored length puts the caret at the end.
  s.caret = shown >= 0 && shown <= length ? TextTag_GetTaggedPosition(s.text.data(), length, shown) : length;
}

void CIME::MoveRight() {
  SIMEState& s = State();
  const int32_t length = int32_t(s.text.size());
  if (s.caret >= length) return;
  // A positive span is the offset of the tag span's last unit, so 9 moves the caret ten units; 0
  // or less means an ordinary character.
  const int32_t span = TextTag_FindColorSpan(s.text.data() + s.caret, length - s.caret);
  s.caret = std::min(length, s.caret + (span <= 0 ? UnitsOfCharacterAt(s.text, s.caret) : span + 1));
}

void CIME::MoveLeft() {
  SIMEState& s = State();
  if (s.caret <= 0) return;
  // Looks back from the unit just before the caret. A positive r is the distance to the span's
  // first unit: with the caret at 10 and r at 9 it lands on 0.
  const int32_t r = TextTag_IsTagEnd(s.text.data() + s.caret - 1, s.caret);
  s.caret = r <= 0 ? s.caret - UnitsOfCharacterBefore(s.text, s.caret) : std::max(0, s.caret - r - 1);
  s.caret = std::min<int32_t>(s.caret, int32_t(s.text.size()));
}

void CIME::MoveHome() { State().caret = 0; }
void CIME::MoveEnd() { State().caret = int32_t(State().text.size()); }

// Must take the same units as MoveLeft steps over, because Backspace in OnChar is MoveLeft
// followed by this.
void CIME::DeleteForward() {
  SIMEState& s = State();
  const int32_t length = int32_t(s.text.size());
  if (s.caret >= length) return;
  const int32_t span = TextTag_FindColorSpan(s.text.data() + s.caret, length - s.caret);
  const int32_t units = span <= 0 ? UnitsOfCharacterAt(s.text, s.caret) : span + 1;
  s.text.erase(size_t(s.caret), size_t(std::min(units, length - s.caret)));
  s.caret = std::min<int32_t>(s.caret, int32_t(s.text.size()));
}

void CIME::SetCaretRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  const SIMEState& s = State();
  if (s.initialised && s.backend) s.backend->SetCaretRect(x, y, width, height);
}

int32_t CIME::GetCompositionLength() { return int32_t(State().composition.size()); }
int32_t CIME::GetTargetClauseStart() { return State().clauseStart; }
int32_t CIME::GetTargetClauseEnd() { return State().clauseEnd; }
const std::u16string& CIME::GetEditText() { return State().text; }
std::u16string CIME::GetComposition() { return State().composition; }

// Clears initialised too, so the editor has to be attached again before its input-method calls
// work.
void CIME::ResetForTest() { State() = SIMEState{}; }

// ---- keyboard layouts ----

void CIME::CheckInputLocale() {
  SIMEState& s = State();
  s.layout = m_backend ? m_backend->GetKeyboardLayout() : SKeyboardLayout{};
  // CheckIMEState comes here on each call, so an unchanged layout ends the work early. s.layout is
  // refreshed all the same.
  if (s.layoutExamined && s.layout.hkl == s.lastHkl) return;
  s.layoutExamined = true;
  s.lastHkl = s.layout.hkl;
  const uint32_t codePage = AnsiCodePageOfLanguage(LanguageOfLayout(s.layout.hkl));
  if (codePage == s.keyboardCodePage) return;
  s.keyboardCodePage = codePage;
  // The edit text is UTF-16 and the code page of the text handed to scripts never changes: what the
  // user typed is kept across a layout switch.
  s.imeCodePage = 65001;
}

void CIME::CheckIMEState() {
  SIMEState& s = State();
  CheckInputLocale();
  // In UI-less mode the state is not derived from the layout and the input context.
  if (m_uiLess.IsActive()) return;
  const bool ime = s.layout.isIME && IsIMELayout(s.layout.hkl);
  s.chineseInputProcessor = PrimaryLanguageOfLayout(s.layout.hkl) == 0x04 && ime;
  if (!m_backend || !m_backend->HasInputContext()) {
    s.imeState = 0;
  } else if (s.chineseInputProcessor) {
    // A Chinese input method is told apart by its conversion mode, native or not, and its open
    // status is not asked.
    s.imeState = (m_backend->GetConversionMode() & kIMEConversionNative) ? 1 : 2;
  } else {
    s.imeState = ime && m_backend->GetOpenStatus() ? 1 : 0;
  }
}

void CIME::LoadIMEFile() {
  SIMEState& s = State();
  s.hasGetReadingString = false;
  s.otherMakerPinyin = false;
  // Both flags are already reset, so a layout without a file leaves nothing behind from the one
  // before.
  if (s.layout.imeFile.empty()) return;
  s.otherMakerPinyin = IsOtherMakerPinyin(s.layout.imeFile);
  if (m_uiLess.IsActive()) return;
  // The backend reads the reading string for the input method; it only says whether the file offers it.
  s.hasGetReadingString = s.layout.hasGetReadingString;
}

int64_t CIME::OnInputLangChange() {
  OnLanguageChange();
  return 0;
}

void CIME::OnLanguageChange() {
  SIMEState& s = State();
  // Read before the update below, to tell a new language from a mere change of layout within the
  // same one.
  const uint32_t previous = s.languageId;
  CheckIMEState();
  LoadIMEFile();
  s.languageId = LanguageOfLayout(s.layout.hkl);
  // The composition belongs to the old language's input method; the committed text stays.
  if (s.languageId != previous) CancelComposition();
  if (m_sink) m_sink->OnChangeCodePage();
}

uint32_t CIME::GetImeId(uint32_t index) {
  SIMEState& s = State();
  if (index > 1) return 0;
  // Cached per layout, since the notifications ask for the id again and again.
  if (!s.imeIdCached || s.imeIdLayout != s.layout.hkl) {
    const auto id = ComputeImeId(s.layout, m_uiLess.IsActive());
    s.imeId[0] = id.first;
    s.imeId[1] = id.second;
    s.imeIdLayout = s.layout.hkl;
    s.imeIdCached = true;
  }
  return s.imeId[index];
}

uint32_t CIME::GetKeyboardLayoutId() const { return State().layout.hkl; }
int32_t CIME::GetIMEState() const { return State().imeState; }
void CIME::SetIMEState(int32_t state) { State().imeState = state; }
bool CIME::IsChineseInputProcessor() const { return State().chineseInputProcessor; }
void CIME::SetChineseInputProcessor(bool on) { State().chineseInputProcessor = on; }

int64_t CIME::OnNotify(uint32_t command, int64_t value) {
  SIMEState& s = State();
  // Without capture nothing is read and the sink is not told.
  if (!s.captureInput) return 0;
  const bool context = m_backend && m_backend->HasInputContext();
  // In UI-less mode candidates come through the UI elements instead, except for the input methods
  // LoadIMEFile marked as otherMakerPinyin. Both ways need an input context.
  const bool readsCandidates = (!m_uiLess.IsActive() || s.otherMakerPinyin) && context;
  switch (command) {
    case IMN_OPENCANDIDATE:
    case IMN_CHANGECANDIDATE:
      if (readsCandidates) {
        ReadCandidateList();
        // With the system's windows the input method draws its list itself.
        if (!m_systemWindows && m_sink) m_sink->OnOpenCandidateList();
      }
      break;
    case IMN_CLOSECANDIDATE:
      if (readsCandidates && !m_systemWindows) CloseCandidateList();
      break;
    case IMN_SETCONVERSIONMODE:
    case IMN_SETOPENSTATUS:
      if (!m_uiLess.IsActive()) CheckIMEState();
      break;
    case IMN_PRIVATE:
      if (!m_uiLess.IsActive() && context) {
        ReadReadingString();
        // Returning 1 marks the notification as swallowed and skips the update below; the reading
        // has already been stored by then.
        if (IsSwallowedPrivateNotify(GetImeId(0), uint32_t(value))) return 1;
      }
      break;
    default:
      break;
  }
  Notify();
  return 0;
}

// ---- candidates and the reading string ----

void CIME::ReadCandidateList() {
  SCandidateList list;
  // A failed or empty read leaves the page stored before in place.
  if (!m_backend || !m_backend->ReadCandidateList(&list) || list.candidates.empty()) return;
  StoreCandidatePage(MakeCandidatePage(list, State().layout.hkl, GetImeId(0), m_uiLess.IsActive()));
}

void CIME::ReadReadingString() {
  // An id of 0 means the reading cannot be asked for, and the stored one is left alone.
  if (GetImeId(0) == 0) return;
  std::u16string reading;
  int32_t error = 0;
  // A failed read counts as an empty reading, which closes the window below.
  if (!m_backend || !m_backend->ReadReadingString(&reading, &error)) reading.clear();
  StoreReading(reading, error);
  if (reading.empty()) CloseReadingWindow();
  else NotifyOpenReadingWnd();
}

void CIME::CloseCandidateList() {
  State().candidates = SCandidatePage{};
  if (m_sink) m_sink->OnCloseCandidateList();
}

void CIME::CloseReadingWindow() {
  if (m_sink) m_sink->OnCloseReadingWnd();
}

void CIME::StoreCandidatePage(const SCandidatePage& page) { State().candidates = page; }

void CIME::StoreReading(const std::u16string& reading, int32_t errorIndex) {
  State().reading = reading;
  State().readingError = errorIndex;
}

void CIME::NotifyOpenCandidateList() {
  if (m_sink) m_sink->OnOpenCandidateList();
}

void CIME::NotifyOpenReadingWnd() {
  if (m_sink) m_sink->OnOpenReadingWnd();
}

int32_t CIME::GetCandidateCount() const { return State().candidates.pageSize; }
int32_t CIME::GetCandidateSelection() const { return State().candidates.selection; }

int32_t CIME::GetCandidate(uint32_t index, std::string* out) const {
  out->clear();
  const SCandidatePage& page = State().candidates;
  // The index is a slot of the current page; the bound is checked before the entry is touched.
  if (index >= uint32_t(kCandidatePageSlots) || page.entries[index].empty()) return 0;
  std::string utf8 = WideToMultiByte(65001, page.entries[index]);
  CutUtf8(&utf8, 1024);
  *out = "@9999" + utf8;
  // Units of the whole entry, even when the UTF-8 text was cut to 1024 bytes.
  return int32_t(page.entries[index].size());
}

std::string CIME::GetReading() const {
  const SIMEState& s = State();
  if (s.reading.empty()) return {};
  std::string bytes = WideToMultiByte(GetCodePage(), s.reading);
  // The marker is added after the cut and does not count toward the 128 bytes.
  CutUtf8(&bytes, 128);
  return GetCodePageMarker() + bytes;
}

int32_t CIME::GetReadingError() const { return State().readingError; }

// Tests whether the current text plus the added text breaks a limit, in three steps: stored units,
// stored bytes, then shown bytes.
bool CIME::IsOverLimit(const std::u16string& added) const {
  const SIMEState& s = State();
  if (s.text.size() + added.size() > size_t(kMaxUnits)) return true;
  const uint32_t codePage = GetCodePage();
  // Tags count here as stored. With m_maxBytes still at 0 every non-empty text is refused, so
  // SetMax has to come before typing.
  if (int64_t(ByteCount(codePage, s.text) + ByteCount(codePage, added)) > int64_t(m_maxBytes)) return true;
  // A user limit of 0, or one equal to the byte limit, adds no check of its own.
  if (m_userMax == 0 || int64_t(m_userMax) == int64_t(m_maxBytes)) return false;
  std::u16string shown;
  TextTag_GetVisibleText(&shown, s.text.data(), int32_t(s.text.size()));
  std::u16string shownAdded;
  TextTag_GetVisibleText(&shownAdded, added.data(), int32_t(added.size()));
  // With a user limit of 12, a text showing 10 bytes refuses 3 more shown bytes, even if
  // m_maxBytes has room for them and the tags.
  return ByteCount(codePage, shown) + ByteCount(codePage, shownAdded) > m_userMax;
}

// All or nothing: text that does not fit is refused whole, and the caret ends up behind what went
// in.
bool CIME::InsertString(const std::u16string& units) {
  if (units.empty() || IsOverLimit(units)) return false;
  SIMEState& s = State();
  s.text.insert(size_t(s.caret), units);
  s.caret += int32_t(units.size());
  return true;
}

bool CIME::IsAllowedUnit(char16_t unit) const {
  if (m_numberMode && (unit < u'0' || unit > u'9')) return false;
  // Control characters are refused in both modes, which also drops a Tab or Return the sink did
  // not handle.
  if (unit < 32 || unit == 127) return false;
  return std::find(m_exceptKeys.begin(), m_exceptKeys.end(), unit) == m_exceptKeys.end();
}

bool CIME::InsertChar(char16_t unit) {
  if (!IsAllowedUnit(unit)) return false;
  return InsertString(std::u16string(1, unit));
}

std::u16string CIME::FilterOutsideText(const std::u16string& units) const {
  std::u16string out;
  for (char16_t unit : units) {
    if (!IsAllowedUnit(unit)) continue;
    out.push_back(unit);
    // A doubled bar is an escaped one: "a|b" goes in as "a||b" and cannot open a tag.
    if (unit == u'|') out.push_back(u'|');
  }
  return out;
}

void CIME::Notify() {
  if (m_sink) m_sink->OnUpdate();
}

int64_t CIME::OnChar(uint32_t code, int64_t lparam) {
  SIMEState& s = State();
  if (code == 8) {
    // Backspace is not offered to the sink's OnKeyDown, unlike the other codes.
    if (s.captureInput && s.caret > 0) {
      MoveLeft();
      DeleteForward();
    }
  } else {
    // A handled key ends here, without the update notification.
    if (m_sink && m_sink->OnKeyDown(code, lparam)) return 0;
    // A letter beyond the first plane comes as two messages, one surrogate each: it goes in whole, when
    // both came and the limit has room for both, or not at all.
    const char16_t high = s.highSurrogate;
    // Cleared before the unit is looked at, so any other character between the two halves discards
    // the first.
    s.highSurrogate = 0;
    if (s.captureInput && code >= 0xD800 && code <= 0xDBFF) {
      s.highSurrogate = char16_t(code);
    } else if (s.captureInput && code >= 0xDC00 && code <= 0xDFFF) {
      // 0xD83D followed by 0xDE00 goes in as one two-unit string, so the limit accepts or refuses
      // both together.
      if (high && IsAllowedUnit(high) && IsAllowedUnit(char16_t(code)))
        InsertString(std::u16string{high, char16_t(code)});
    } else if (s.captureInput && code <= 0xFFFF) {
      const char16_t unit = char16_t(code);
      // A typed bar goes in escaped, so it never opens a tag.
      if (unit == u'|') {
        if (IsAllowedUnit(unit)) InsertString(u"||");
      } else {
        InsertChar(unit);
      }
    }
  }
  Notify();
  return 0;
}

int64_t CIME::OnComposition(const SIMEComposition& message) {
  SIMEState& s = State();
  if (!s.captureInput) return 0;
  // The result goes in before the new composition is handled, so that the composition's limit
  // check below counts it.
  if (message.hasResult && !message.result.empty()) {
    InsertString(FilterOutsideText(message.result.substr(0, size_t(kMaxUnits))));
  }
  if (message.hasAttributes) {
    const auto& a = message.attributes;
    // The clause starts at the first 1 or 3 and runs while that same value repeats: 0,0,1,1,2
    // gives start 2 and end 4.
    const auto first = std::find_if(a.begin(), a.end(), [](uint8_t v) { return v == 1 || v == 3; });
    if (first == a.end()) {
      // With no target unit, both ends sit behind the last unit: five zeros give 5 and 5.
      s.clauseStart = s.clauseEnd = int32_t(a.size());
    } else {
      const auto last = std::find_if(first, a.end(), [&](uint8_t v) { return v != *first; });
      s.clauseStart = int32_t(first - a.begin());
      s.clauseEnd = int32_t(last - a.begin());
    }
  }
  if (message.hasComposition) {
    s.composition = message.composition.substr(0, size_t(kMaxUnits));
    // Measured with the text already there, so a composition whose text could not be inserted is
    // not shown either.
    if (IsOverLimit(s.composition)) {
      s.composition.clear();
      s.clauseStart = s.clauseEnd = 0;
    }
  }
  Notify();
  return 0;
}

int64_t CIME::OnEndComposition() {
  SIMEState& s = State();
  s.composition.clear();
  s.clauseStart = s.clauseEnd = 0;
  Notify();
  return 0;
}

void CIME::CancelComposition() {
  SIMEState& s = State();
  // Does nothing before an attach or when called from within itself.
  if (!s.initialised || s.cancelling) return;
  s.cancelling = true;
  // The editor's own copy goes first, so callbacks from the backend and the sink already find it
  // empty.
  s.composition.clear();
  s.clauseStart = s.clauseEnd = 0;
  if (m_backend) m_backend->CancelComposition();
  CloseCandidateList();
  s.cancelling = false;
}

void CIME::PasteString(const char* text) {
  if (!text) return;
  const std::u16string units = MultiByteToWide(State().layoutCodePage, text);
  // Filtering can lengthen the text by doubled bars; InsertString then refuses it whole if it no
  // longer fits.
  InsertString(FilterOutsideText(units.substr(0, size_t(kMaxUnits))));
  Notify();
}

void CIME::PasteTextFromClipboard() {
  // This switch guards only the clipboard; PasteString works without it.
  if (!m_pasteEnabled || !m_clipboard) return;
  std::string bytes;
  if (!m_clipboard(&bytes)) return;
  const std::u16string units = MultiByteToWide(State().layoutCodePage, bytes);
  if (units.empty()) return;
  InsertString(FilterOutsideText(units.substr(0, size_t(kMaxUnits))));
  Notify();
}
