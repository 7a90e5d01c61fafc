#include "ui/IME.h"

#include <algorithm>
#include <cstdio>

#include "core/CodePage.h"
#include "ui/TextEncoding.h"
#include "ui/TextTag.h"

namespace {

struct SIMEState {
  std::u16string text;
  int32_t caret = 0;
  std::u16string composition;
  int32_t clauseStart = 0, clauseEnd = 0;
  void* window = nullptr;
  bool initialised = false;
  bool captureInput = false;
  bool imeEnabled = false;
  bool cancelling = false;
  uint32_t layoutCodePage = 65001;
  uint32_t imeCodePage = 65001;
};

SIMEState& State() {
  static SIMEState state;
  return state;
}

size_t ByteCount(uint32_t codePage, const std::u16string& units) {
  return WideToMultiByte(codePage, units).size();
}

}  // namespace

CIME::CIME() = default;

CIME::~CIME() { DetachFromWindow(); }

bool CIME::AttachToWindow(void* window) {
  SIMEState& s = State();
  if (s.initialised) return true;
  s.window = window;
  s.initialised = true;
  s.imeCodePage = 65001;
  CancelComposition();
  return true;
}

void CIME::DetachFromWindow() {
  SIMEState& s = State();
  if (!s.initialised) return;
  s.window = nullptr;
  s.initialised = false;
  s.imeEnabled = false;
}

void CIME::EnableCaptureInput() { State().captureInput = true; }
void CIME::DisableCaptureInput() { State().captureInput = false; }
bool CIME::IsCaptureInput() const { return State().captureInput; }

void CIME::EnableIME(bool enable) {
  SIMEState& s = State();
  if (!s.initialised || !s.window) return;
  s.imeEnabled = enable;
}

bool CIME::IsIMEEnabled() const { return State().imeEnabled; }

void CIME::SetLayoutCodePage(uint32_t codePage) {
  SIMEState& s = State();
  if (s.layoutCodePage == codePage) return;
  // The edit text is UTF-16 and stays as typed.
  s.layoutCodePage = codePage;
  if (m_sink) m_sink->OnChangeCodePage();
}

uint32_t CIME::GetCodePage() const { return State().imeCodePage; }

std::string CIME::GetCodePageMarker() const {
  const uint32_t codePage = GetCodePage();
  if (codePage == GetActiveCodePage()) return {};
  if (codePage == 65001) return "@9999";
  char marker[16];
  std::snprintf(marker, sizeof(marker), "@%04u", codePage % 10000);
  return marker;
}

void CIME::SetText(const char* bytes, int32_t length) {
  SIMEState& s = State();
  s.composition.clear();
  s.clauseStart = s.clauseEnd = 0;
  s.text.clear();
  if (bytes && length > 0) {
    const char* end = bytes + length;
    uint32_t codePage = 65001;
    // Every marker switches the code page of the bytes after it.
    for (const char* p = bytes; p < end;) {
      const char* marker = FindCodePageMarker(p, end);
      s.text += MultiByteToWide(codePage, std::string_view(p, size_t(marker - p)));
      if (marker == end) break;
      codePage = ParseCodePageMarker(marker);
      p = marker + kCodePageMarkerLength;
    }
    if (s.text.size() > size_t(kMaxUnits)) s.text.resize(kMaxUnits);
  }
  s.caret = std::min<int32_t>(s.caret, int32_t(s.text.size()));
}

std::string CIME::GetText(bool withMarker) const {
  const SIMEState& s = State();
  const uint32_t codePage = GetCodePage();
  std::string out = WideToMultiByte(codePage, std::u16string_view(s.text).substr(0, size_t(s.caret)));
  out += WideToMultiByte(codePage, s.composition);
  out += WideToMultiByte(codePage, std::u16string_view(s.text).substr(size_t(s.caret)));
  if (withMarker) {
    const auto high =
        std::find_if(out.begin(), out.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
    if (high != out.end()) out.insert(size_t(high - out.begin()), GetCodePageMarker());
  }
  return out;
}

int32_t CIME::GetCursorPosition() {
  const SIMEState& s = State();
  return TextTag_CountVisible(s.text.data(), s.caret);
}

void CIME::SetCursorPosition(int32_t shown) {
  SIMEState& s = State();
  const int32_t length = int32_t(s.text.size());
  s.caret = shown >= 0 && shown <= length ? TextTag_GetTaggedPosition(s.text.data(), length, shown) : length;
}

void CIME::MoveRight() {
  SIMEState& s = State();
  const int32_t length = int32_t(s.text.size());
  if (s.caret >= length) return;
  const int32_t span = TextTag_FindColorSpan(s.text.data() + s.caret, length - s.caret);
  s.caret = std::min(length, s.caret + (span <= 0 ? 1 : span + 1));
}

void CIME::MoveLeft() {
  SIMEState& s = State();
  if (s.caret <= 0) return;
  const int32_t r = TextTag_IsTagEnd(s.text.data() + s.caret - 1, s.caret);
  s.caret = r <= 0 ? s.caret - 1 : std::max(0, s.caret - r - 1);
  s.caret = std::min<int32_t>(s.caret, int32_t(s.text.size()));
}

void CIME::MoveHome() { State().caret = 0; }
void CIME::MoveEnd() { State().caret = int32_t(State().text.size()); }

void CIME::DeleteForward() {
  SIMEState& s = State();
  const int32_t length = int32_t(s.text.size());
  if (s.caret >= length) return;
  const int32_t span = TextTag_FindColorSpan(s.text.data() + s.caret, length - s.caret);
  s.text.erase(size_t(s.caret), size_t(std::min(span + 1, length - s.caret)));
  s.caret = std::min<int32_t>(s.caret, int32_t(s.text.size()));
}

int32_t CIME::GetCompositionLength() { return int32_t(State().composition.size()); }
int32_t CIME::GetTargetClauseStart() { return State().clauseStart; }
int32_t CIME::GetTargetClauseEnd() { return State().clauseEnd; }
const std::u16string& CIME::GetEditText() { return State().text; }
std::u16string CIME::GetComposition() { return State().composition; }

void CIME::ResetForTest() { State() = SIMEState{}; }

bool CIME::IsOverLimit(const std::u16string& added) const {
  const SIMEState& s = State();
  if (s.text.size() + added.size() > size_t(kMaxUnits)) return true;
  const uint32_t codePage = GetCodePage();
  if (int64_t(ByteCount(codePage, s.text) + ByteCount(codePage, added)) > int64_t(m_maxBytes)) return true;
  if (m_userMax == 0 || int64_t(m_userMax) == int64_t(m_maxBytes)) return false;
  std::u16string shown;
  TextTag_GetVisibleText(&shown, s.text.data(), int32_t(s.text.size()));
  std::u16string shownAdded;
  TextTag_GetVisibleText(&shownAdded, added.data(), int32_t(added.size()));
  return ByteCount(codePage, shown) + ByteCount(codePage, shownAdded) > m_userMax;
}

bool CIME::InsertString(const std::u16string& units) {
  if (units.empty() || IsOverLimit(units)) return false;
  SIMEState& s = State();
  s.text.insert(size_t(s.caret), units);
  s.caret += int32_t(units.size());
  return true;
}

bool CIME::IsAllowedUnit(char16_t unit) const {
  if (m_numberMode && (unit < u'0' || unit > u'9')) return false;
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
    if (s.captureInput && s.caret > 0) {
      MoveLeft();
      DeleteForward();
    }
  } else {
    if (m_sink && m_sink->OnKeyDown(code, lparam)) return 0;
    if (s.captureInput && code <= 0xFFFF) {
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
  if (message.hasResult && !message.result.empty()) {
    InsertString(FilterOutsideText(message.result.substr(0, size_t(kMaxUnits))));
  }
  if (message.hasAttributes) {
    const auto& a = message.attributes;
    const auto first = std::find_if(a.begin(), a.end(), [](uint8_t v) { return v == 1 || v == 3; });
    if (first == a.end()) {
      s.clauseStart = s.clauseEnd = int32_t(a.size());
    } else {
      const auto last = std::find_if(first, a.end(), [&](uint8_t v) { return v != *first; });
      s.clauseStart = int32_t(first - a.begin());
      s.clauseEnd = int32_t(last - a.begin());
    }
  }
  if (message.hasComposition) {
    s.composition = message.composition.substr(0, size_t(kMaxUnits));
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
  if (!s.initialised || s.cancelling) return;
  s.cancelling = true;
  s.composition.clear();
  s.clauseStart = s.clauseEnd = 0;
  if (m_sink) m_sink->OnCloseCandidateList();
  s.cancelling = false;
}

void CIME::PasteString(const char* text) {
  if (!text) return;
  const std::u16string units = MultiByteToWide(State().layoutCodePage, text);
  InsertString(FilterOutsideText(units.substr(0, size_t(kMaxUnits))));
  Notify();
}

void CIME::PasteTextFromClipboard() {
  if (!m_pasteEnabled || !m_clipboard) return;
  std::string bytes;
  if (!m_clipboard(&bytes)) return;
  const std::u16string units = MultiByteToWide(State().layoutCodePage, bytes);
  if (units.empty()) return;
  InsertString(FilterOutsideText(units.substr(0, size_t(kMaxUnits))));
  Notify();
}
