/*
 * Connects SDL's keyboard and window events with an IBus input method and the CIME editor. Key
 * events become daemon keys; what the daemon answers arrives in the On... callbacks, which queue
 * calls to the editor rather than making them. Start comes first, then OnSdlEvent and Poll return
 * how many calls are newly queued, and DeliverNext runs them one at a time in order. When no
 * daemon answers, SDL's own text input supplies the composition and only control keys are made
 * here.
 */
#include "ui/IMEInput.h"

#include <SDL2/SDL.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <map>

#include "core/ErrorLog.h"
#include "ui/TextEncoding.h"

namespace {

// Attributes come one per character but are needed one per UTF-16 unit, so a surrogate pair gets
// its attribute twice. They are appended to the vector, and a character without one gets 0.
std::u16string ToUtf16(const std::u32string& text, std::vector<uint8_t>* attributes = nullptr,
                       const std::vector<uint8_t>* perCharacter = nullptr) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const uint8_t attribute = perCharacter && i < perCharacter->size() ? (*perCharacter)[i] : 0;
    // Values beyond Unicode and lone surrogates become the replacement character, so the output
    // holds only whole pairs.
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits
      // 0x200 give 0xDE00.
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
      if (attributes) attributes->insert(attributes->end(), 2, attribute);
    } else {
      out.push_back(char16_t(c));
      if (attributes) attributes->push_back(attribute);
    }
  }
  return out;
}

// The daemon's key symbols of the keys that type no character.
const std::map<int32_t, uint32_t>& SpecialKeys() {
  static const std::map<int32_t, uint32_t> keys = {
      {SDLK_BACKSPACE, 0xFF08}, {SDLK_TAB, 0xFF09},      {SDLK_RETURN, 0xFF0D},   {SDLK_ESCAPE, 0xFF1B},
      {SDLK_DELETE, 0xFFFF},    {SDLK_HOME, 0xFF50},     {SDLK_LEFT, 0xFF51},     {SDLK_UP, 0xFF52},
      {SDLK_RIGHT, 0xFF53},     {SDLK_DOWN, 0xFF54},     {SDLK_PAGEUP, 0xFF55},   {SDLK_PAGEDOWN, 0xFF56},
      {SDLK_END, 0xFF57},       {SDLK_INSERT, 0xFF63},   {SDLK_KP_ENTER, 0xFF8D}, {SDLK_LSHIFT, 0xFFE1},
      {SDLK_RSHIFT, 0xFFE2},    {SDLK_LCTRL, 0xFFE3},    {SDLK_RCTRL, 0xFFE4},    {SDLK_CAPSLOCK, 0xFFE5},
      {SDLK_LALT, 0xFFE9},      {SDLK_RALT, 0xFFEA},     {SDLK_LGUI, 0xFFEB},     {SDLK_RGUI, 0xFFEC}};
  return keys;
}

// The kernel's key codes, which the daemon's engines may read in place of the symbol.
uint32_t KernelKeyCode(SDL_Scancode scancode) {
  static const std::map<SDL_Scancode, uint32_t> codes = {
      {SDL_SCANCODE_A, KEY_A}, {SDL_SCANCODE_B, KEY_B}, {SDL_SCANCODE_C, KEY_C}, {SDL_SCANCODE_D, KEY_D},
      {SDL_SCANCODE_E, KEY_E}, {SDL_SCANCODE_F, KEY_F}, {SDL_SCANCODE_G, KEY_G}, {SDL_SCANCODE_H, KEY_H},
      {SDL_SCANCODE_I, KEY_I}, {SDL_SCANCODE_J, KEY_J}, {SDL_SCANCODE_K, KEY_K}, {SDL_SCANCODE_L, KEY_L},
      {SDL_SCANCODE_M, KEY_M}, {SDL_SCANCODE_N, KEY_N}, {SDL_SCANCODE_O, KEY_O}, {SDL_SCANCODE_P, KEY_P},
      {SDL_SCANCODE_Q, KEY_Q}, {SDL_SCANCODE_R, KEY_R}, {SDL_SCANCODE_S, KEY_S}, {SDL_SCANCODE_T, KEY_T},
      {SDL_SCANCODE_U, KEY_U}, {SDL_SCANCODE_V, KEY_V}, {SDL_SCANCODE_W, KEY_W}, {SDL_SCANCODE_X, KEY_X},
      {SDL_SCANCODE_Y, KEY_Y}, {SDL_SCANCODE_Z, KEY_Z}, {SDL_SCANCODE_1, KEY_1}, {SDL_SCANCODE_2, KEY_2},
      {SDL_SCANCODE_3, KEY_3}, {SDL_SCANCODE_4, KEY_4}, {SDL_SCANCODE_5, KEY_5}, {SDL_SCANCODE_6, KEY_6},
      {SDL_SCANCODE_7, KEY_7}, {SDL_SCANCODE_8, KEY_8}, {SDL_SCANCODE_9, KEY_9}, {SDL_SCANCODE_0, KEY_0},
      {SDL_SCANCODE_RETURN, KEY_ENTER}, {SDL_SCANCODE_ESCAPE, KEY_ESC}, {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE},
      {SDL_SCANCODE_TAB, KEY_TAB}, {SDL_SCANCODE_SPACE, KEY_SPACE}, {SDL_SCANCODE_MINUS, KEY_MINUS},
      {SDL_SCANCODE_EQUALS, KEY_EQUAL}, {SDL_SCANCODE_LEFTBRACKET, KEY_LEFTBRACE},
      {SDL_SCANCODE_RIGHTBRACKET, KEY_RIGHTBRACE}, {SDL_SCANCODE_BACKSLASH, KEY_BACKSLASH},
      {SDL_SCANCODE_SEMICOLON, KEY_SEMICOLON}, {SDL_SCANCODE_APOSTROPHE, KEY_APOSTROPHE},
      {SDL_SCANCODE_GRAVE, KEY_GRAVE}, {SDL_SCANCODE_COMMA, KEY_COMMA}, {SDL_SCANCODE_PERIOD, KEY_DOT},
      {SDL_SCANCODE_SLASH, KEY_SLASH}, {SDL_SCANCODE_CAPSLOCK, KEY_CAPSLOCK}, {SDL_SCANCODE_F1, KEY_F1},
      {SDL_SCANCODE_F2, KEY_F2}, {SDL_SCANCODE_F3, KEY_F3}, {SDL_SCANCODE_F4, KEY_F4}, {SDL_SCANCODE_F5, KEY_F5},
      {SDL_SCANCODE_F6, KEY_F6}, {SDL_SCANCODE_F7, KEY_F7}, {SDL_SCANCODE_F8, KEY_F8}, {SDL_SCANCODE_F9, KEY_F9},
      {SDL_SCANCODE_F10, KEY_F10}, {SDL_SCANCODE_F11, KEY_F11}, {SDL_SCANCODE_F12, KEY_F12},
      {SDL_SCANCODE_INSERT, KEY_INSERT}, {SDL_SCANCODE_HOME, KEY_HOME}, {SDL_SCANCODE_PAGEUP, KEY_PAGEUP},
      {SDL_SCANCODE_DELETE, KEY_DELETE}, {SDL_SCANCODE_END, KEY_END}, {SDL_SCANCODE_PAGEDOWN, KEY_PAGEDOWN},
      {SDL_SCANCODE_RIGHT, KEY_RIGHT}, {SDL_SCANCODE_LEFT, KEY_LEFT}, {SDL_SCANCODE_DOWN, KEY_DOWN},
      {SDL_SCANCODE_UP, KEY_UP}, {SDL_SCANCODE_KP_ENTER, KEY_KPENTER}, {SDL_SCANCODE_LCTRL, KEY_LEFTCTRL},
      {SDL_SCANCODE_LSHIFT, KEY_LEFTSHIFT}, {SDL_SCANCODE_LALT, KEY_LEFTALT}, {SDL_SCANCODE_RCTRL, KEY_RIGHTCTRL},
      {SDL_SCANCODE_RSHIFT, KEY_RIGHTSHIFT}, {SDL_SCANCODE_RALT, KEY_RIGHTALT}, {SDL_SCANCODE_LANG1, KEY_HANGEUL},
      {SDL_SCANCODE_LANG2, KEY_HANJA}};
  const auto it = codes.find(scancode);
  return it == codes.end() ? 0 : it->second;
}

// Shifted characters of the US layout's punctuation and digits.
char32_t Shifted(char32_t c) {
  // The two strings run in parallel, so an entry added to one needs its partner at the same place
  // in the other: '2' stands at index 1, as does '@'. Anything not found is returned unchanged.
  static const std::string plain = "1234567890-=[]\\;',./`", shifted = "!@#$%^&*()_+{}|:\"<>?~";
  const size_t at = c < 0x80 ? plain.find(char(c)) : std::string::npos;
  return at == std::string::npos ? c : char32_t(shifted[at]);
}

// Unlike ActsOnWindows this includes Backspace, which edits text and needs no wait for the daemon.
bool IsTextControl(uint32_t code) { return code == 8 || code == 9 || code == 13 || code == 27; }
// The control keys that act on the windows rather than on the text: Tab, Return and Escape.
bool ActsOnWindows(uint32_t code) { return code == 9 || code == 13 || code == 27; }

}  // namespace

// Builds state, kernel key code and key symbol from one SDL event. The order of the tests matters:
// the two language keys go by scancode, and Backspace, Tab and the like must be found in the table
// before the ranges are tried. A key nothing matches keeps the default symbol, and OnSdlEvent does
// not send a symbol of 0.
ime::SKeyEvent IBusKeyFromSdl(const SDL_KeyboardEvent& key) {
  ime::SKeyEvent out;
  const uint16_t mod = key.keysym.mod;
  if (mod & KMOD_SHIFT) out.state |= ime::kShiftMask;
  if (mod & KMOD_CAPS) out.state |= 1u << 1;
  if (mod & KMOD_CTRL) out.state |= ime::kControlMask;
  if (mod & KMOD_ALT) out.state |= ime::kMod1Mask;
  if (mod & KMOD_NUM) out.state |= 1u << 4;
  if (key.type == SDL_KEYUP) out.state |= ime::kReleaseMask;
  out.keycode = KernelKeyCode(key.keysym.scancode);
  const int32_t sym = key.keysym.sym;
  if (key.keysym.scancode == SDL_SCANCODE_LANG1) out.keyval = 0xFF31;  // Hangul
  else if (key.keysym.scancode == SDL_SCANCODE_LANG2) out.keyval = 0xFF34;  // Hangul_Hanja
  else if (sym >= SDLK_F1 && sym <= SDLK_F12) out.keyval = 0xFFBE + uint32_t(sym - SDLK_F1);
  else if (const auto it = SpecialKeys().find(sym); it != SpecialKeys().end()) out.keyval = it->second;
  else if (sym >= 0x20 && sym < 0x7F) {
    char32_t c = char32_t(sym);
    const bool shift = (mod & KMOD_SHIFT) != 0;
    // SDL names letters by their lower-case form. Shift and Caps Lock cancel each other, so
    // exactly one of them gives the capital; digits and punctuation heed Shift alone.
    if (c >= 'a' && c <= 'z') {
      if (shift != ((mod & KMOD_CAPS) != 0)) c = c - 'a' + 'A';
    } else if (shift) {
      c = Shifted(c);
    }
    out.keyval = uint32_t(c);
  } else if (sym > 0x7F && sym < 0x40000000) {
    // SDL's key codes for keys without a character start at 0x40000000 and are kept out by the
    // bound. A Unicode character gets the 0x01000000 prefix: U+00E9 becomes 0x010000E9.
    out.keyval = 0x01000000u | uint32_t(sym);  // a character key of another layout
  }
  return out;
}

// Turns a daemon key back into the code CIME::OnChar takes, or 0 when the key types nothing.
// IBusKeyFromSdl's symbols are read back here, so the two must change together.
uint32_t CharacterOfKey(const ime::SKeyEvent& key) {
  // Only the press types; otherwise each key would count twice.
  if (key.state & ime::kReleaseMask) return 0;
  switch (key.keyval) {
    case 0xFF08: return 8;
    case 0xFF09: return 9;
    case 0xFF0D: case 0xFF8D: return 13;
    case 0xFF1B: return 27;
    default: break;
  }
  // Comes after the switch on purpose: Return, Tab, Backspace and Escape keep their codes with
  // Ctrl or Alt held, while Ctrl+C gives no letter.
  if (key.state & (ime::kControlMask | ime::kMod1Mask)) return 0;
  if (key.keyval >= 0x20 && key.keyval < 0x7F) return key.keyval;
  if ((key.keyval & 0xFF000000u) == 0x01000000u) return key.keyval & 0x00FFFFFFu;
  return 0;
}

// ---- the elements the daemon's lookup table and auxiliary text stand for ----

class CIMEInput::CCandidateElement : public ITfCandidateListUIElement {
 public:
  // A copy, replaced only when the queued call from OnLookupTable runs, so the editor reads the
  // table that belongs to the event it is handling.
  ime::SLookupTable table;

  bool GetSelection(uint32_t* index) override { return *index = table.cursor, true; }
  bool GetCount(uint32_t* count) override { return *count = uint32_t(table.candidates.size()), true; }
  // With a page size of 5, a cursor at 7 is on page 1.
  bool GetCurrentPage(uint32_t* page) override { return *page = table.cursor / PageSize(), true; }
  bool GetPageIndex(std::vector<uint32_t>* starts) override {
    starts->clear();
    // Twelve candidates in pages of 5 give 0, 5 and 10. The test for 0 gives even an empty table
    // one page.
    for (uint32_t start = 0; start < table.candidates.size() || start == 0; start += PageSize()) starts->push_back(start);
    return true;
  }
  bool GetString(uint32_t index, std::u16string* text) override {
    if (index >= table.candidates.size()) return false;
    *text = ToUtf16(table.candidates[index]);
    return true;
  }

 private:
  // A page size of 0 would divide by zero above and keep the page loop from advancing, so the slot
  // count stands in for it.
  uint32_t PageSize() const { return table.pageSize ? table.pageSize : uint32_t(kCandidatePageSlots); }
};

// Presents the daemon's auxiliary text as a reading; flags, error index and direction have no
// counterpart there and get fixed values.
class CIMEInput::CReadingElement : public ITfReadingInformationUIElement {
 public:
  std::u16string text;

  bool GetUpdatedFlags(uint32_t* flags) override { return *flags = 0, true; }
  bool GetMaxReadingStringLength(uint32_t* length) override { return *length = uint32_t(text.size()), true; }
  bool GetErrorIndex(uint32_t* index) override { return *index = 0, true; }
  bool IsVerticalOrderPreferred(bool* vertical) override { return *vertical = false, true; }
  bool GetString(std::u16string* out) override { return *out = text, true; }
};

// The editor is used without a null check by Start and by the queued calls, so it must be there
// and outlive this object.
CIMEInput::CIMEInput(CIME* ime)
    : m_ime(ime), m_candidates(std::make_unique<CCandidateElement>()), m_reading(std::make_unique<CReadingElement>()) {}

CIMEInput::~CIMEInput() {
  // The context holds this object as its listener; it is taken out before the members the
  // callbacks use are gone.
  if (m_context) m_context->SetListener(nullptr);
}

// Returns false when the daemon is not used or cannot be reached, but the object stays usable and
// composes through SDL. UseSystemIMEWindows has to be set before, because it is read only here.
bool CIMEInput::Start(bool useDaemon, int32_t timeoutMs) {
  // Also the longest wait for the answer to a Return, Tab or Escape later on.
  m_answerMs = timeoutMs;
  std::string reason = "switched off";
  if (useDaemon)
    m_context = ime::CIBusInputContext::Connect("quorvan", !m_ime->IsUseSystemIMEWindows(), timeoutMs, &reason);
  const bool video = SDL_WasInit(SDL_INIT_VIDEO) != 0;
  if (!m_context) {
    SysErrFormat("CIME: no input-method daemon (%s); composing through the window's text input, without a "
                 "candidate list",
                 reason.c_str());
    if (video) SDL_StartTextInput();
    return false;
  }
  // The window layer's own input context would take the same keys: it stays off while ours is on.
  if (video) SDL_StopTextInput();
  // The listener is set before FocusIn so that what the daemon sends on gaining focus has a
  // receiver.
  m_context->SetListener(this);
  // The engine in use at connection time is reported by hand, to give the layout its first value.
  OnEngineChanged(m_context->GetEngineName(), m_context->GetEngineLanguage());
  m_context->FocusIn();
  return true;
}

size_t CIMEInput::TakeNewEvents() {
  // m_announced counts the queued calls already reported: with three queued and one reported, this
  // returns 2 and all three then count as reported.
  const size_t fresh = m_events.size() - m_announced;
  m_announced = m_events.size();
  return fresh;
}

size_t CIMEInput::OnSdlEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const ime::SKeyEvent key = IBusKeyFromSdl(event.key);
      // Releases go to the daemon too, with the release bit set. A disabled context gets no keys,
      // and they are typed directly in the branch below.
      if (m_context && m_enabled && key.keyval != 0) {
        m_context->ProcessKey(key);
        // Return, Tab and Escape act on the windows (Return sends a line, Escape closes its field): the
        // daemon's answer to them, and the text it commits on them, come before the next key's message,
        // so that what they do follows the order the keys were struck in. Letters may be answered later.
        if (event.type == SDL_KEYDOWN && ActsOnWindows(CharacterOfKey(key))) m_context->WaitForKeys(m_answerMs);
        // The events are counted after this, so calls queued by the callbacks during it are
        // already in the returned number.
        m_context->Pump();
      } else if (const uint32_t code = CharacterOfKey(key); code != 0 && (m_context || IsTextControl(code))) {
        // Without the daemon's context the window layer types the characters; only the control keys
        // are the editor's to make.
        Queue([this, code] { m_ime->OnChar(code, 0); });
      }
      break;
    }
    case SDL_TEXTEDITING:
      // With the daemon's context in use, its preedit is the only source of compositions.
      if (!m_context) {
        const std::u16string units = MultiByteToWide(65001, event.edit.text);
        std::vector<uint8_t> attributes(units.size(), 0);
        // The selected part is marked as the target clause: start 1 and length 2 in four units
        // give 0,1,1,0, which OnComposition reads as a clause from 1 to 3. A length of 0 marks
        // nothing.
        if (event.edit.length > 0)
          for (int32_t i = std::max(0, event.edit.start); i < event.edit.start + event.edit.length && size_t(i) < units.size(); ++i)
            attributes[size_t(i)] = 1;
        QueueComposition(units, attributes);
      }
      break;
    case SDL_WINDOWEVENT:
      if (m_context && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) m_context->FocusIn();
      if (m_context && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) m_context->FocusOut();
      break;
    default:
      break;
  }
  return TakeNewEvents();
}

size_t CIMEInput::Poll() {
  if (m_context) m_context->Pump();
  return TakeNewEvents();
}

bool CIMEInput::DeliverNext() {
  if (m_events.empty()) return false;
  // Taken out of the queue before it runs, because the call may queue more, or come back here, and
  // must not disturb the function being executed.
  std::function<void()> event = std::move(m_events.front());
  m_events.pop_front();
  // Keeps the count in step with the shorter queue; it is 0 when a call is delivered before it was
  // reported.
  if (m_announced > 0) --m_announced;
  event();
  return true;
}

void CIMEInput::EnableContext(bool enable) {
  // Remembered even without a context; with one, OnSdlEvent stops handing it keys while this is
  // false.
  m_enabled = enable;
  if (!m_context) return;
  if (enable) m_context->FocusIn();
  else m_context->FocusOut();
}

void CIMEInput::CancelComposition() {
  if (m_context) m_context->Reset();
  else if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ClearComposition();
  // The editor has dropped its composition itself, so no end is queued. The next preedit counts as
  // a new start, and an empty one is ignored.
  m_composing = false;
}

void CIMEInput::SetCaretRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_context) return;
  // The daemon places its panel in screen coordinates: the window's position is added.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    // Without a focused window the coordinates are passed on as they came.
    if (SDL_Window* window = SDL_GetKeyboardFocus()) {
      int wx = 0, wy = 0;
      SDL_GetWindowPosition(window, &wx, &wy);
      x += wx;
      y += wy;
    }
  }
  // The caret is drawn every frame; the daemon hears only where it moved.
  const std::array<int32_t, 4> rect{x, y, width, height};
  // Compared after the window's position is added, so moving the window is reported too, even if
  // the caret stays put inside it.
  if (rect == m_caretRect) return;
  m_caretRect = rect;
  m_context->SetCursorLocation(x, y, width, height);
}

SUIElement CIMEInput::GetUIElement(uint32_t id) {
  SUIElement element;
  // Both elements stay owned by this object; an unknown id leaves both pointers null.
  if (id == kCandidateElementId) element.candidateList = m_candidates.get();
  if (id == kReadingElementId) element.readingInformation = m_reading.get();
  return element;
}

bool CIMEInput::GetCompartmentValue(EIMECompartment compartment, int32_t* value) {
  // Without the daemon there is no state to report, and value is left untouched.
  if (!m_context) return false;
  *value = compartment == EIMECompartment::OpenClose ? (m_engine.empty() ? 0 : 1) : int32_t(m_conversion);
  return true;
}

// Turns successive preedit texts into start, change and end. m_composing follows the order of
// arrival, not of delivery, so texts that come before the queue is emptied are still told apart
// correctly.
void CIMEInput::QueueComposition(const std::u16string& text, const std::vector<uint8_t>& attributes) {
  if (text.empty()) {
    // An empty text with no composition running is no event; otherwise each hidden preedit would
    // queue another end.
    if (!m_composing) return;
    m_composing = false;
    Queue([this] { m_ime->OnEndComposition(); });
    return;
  }
  const bool starting = !m_composing;
  m_composing = true;
  SIMEComposition message;
  message.hasAttributes = message.hasComposition = true;
  message.composition = text;
  message.attributes = attributes;
  Queue([this, message, starting] {
    if (starting) m_ime->OnStartComposition();
    m_ime->OnComposition(message);
  });
}

void CIMEInput::OnCommitText(const std::u32string& text) {
  SIMEComposition message;
  // Only the result is set, so OnComposition inserts the text and leaves the running composition
  // and its clause alone until a preedit changes them.
  message.hasResult = true;
  message.result = ToUtf16(text);
  Queue([this, message] { m_ime->OnComposition(message); });
}

void CIMEInput::OnPreedit(const ime::SPreedit& preedit) {
  std::vector<uint8_t> attributes;
  // A hidden preedit is treated as an empty one, which ends the composition.
  const std::u16string text = preedit.visible ? ToUtf16(preedit.text, &attributes, &preedit.attributes) : u"";
  QueueComposition(text, attributes);
}

void CIMEInput::OnLookupTable(const ime::SLookupTable& table, bool visible) {
  const bool shown = m_tableShown;
  // A visible table without candidates counts as hidden. Comparing old and new gives the four
  // cases: begin when it appears, update while it stays, end when it goes, nothing while hidden.
  m_tableShown = visible && !table.candidates.empty();
  if (!m_tableShown) {
    if (shown) Queue([this] { m_ime->UiLess().EndUIElement(kCandidateElementId); });
    return;
  }
  Queue([this, table, shown] {
    // Stored before the editor is told, because it reads the element through GetUIElement. The
    // table is captured by value, as the daemon's reference need not last until delivery.
    m_candidates->table = table;
    bool show = true;
    if (shown) m_ime->UiLess().UpdateUIElement(kCandidateElementId);
    else m_ime->UiLess().BeginUIElement(kCandidateElementId, &show);
  });
}

// Goes through the same begin, update and end as OnLookupTable, with a flag of its own, so text
// and table come and go independently.
void CIMEInput::OnAuxiliaryText(const std::u32string& text, bool visible) {
  const bool shown = m_readingShown;
  m_readingShown = visible && !text.empty();
  if (!m_readingShown) {
    if (shown) Queue([this] { m_ime->UiLess().EndUIElement(kReadingElementId); });
    return;
  }
  const std::u16string units = ToUtf16(text);
  Queue([this, units, shown] {
    m_reading->text = units;
    bool show = true;
    if (shown) m_ime->UiLess().UpdateUIElement(kReadingElementId);
    else m_ime->UiLess().BeginUIElement(kReadingElementId, &show);
  });
}

void CIMEInput::OnKeyNotTaken(const ime::SKeyEvent& key) {
  // Keys the daemon leaves alone are typed here. Releases and bare modifiers have code 0 and queue
  // nothing.
  if (const uint32_t code = CharacterOfKey(key)) Queue([this, code] { m_ime->OnChar(code, 0); });
}

void CIMEInput::OnEngineChanged(const std::string& name, const std::string& language) {
  m_engine = name;
  SKeyboardLayout layout;
  const uint32_t languageId = LanguageIdOfLocale(language);
  // An engine that composes (not a plain keyboard layout) is an input method.
  const bool composes = !name.empty() && name.rfind("xkb:", 0) != 0;
  // An input method carries 0xE in the top four bits beside the language: language 0x0412 gives
  // 0xE0000412, and a plain layout of that language 0x00000412.
  layout.hkl = composes ? (0xE0000000u | languageId) : languageId;
  layout.isIME = composes;
  // Two engines of one language and kind share an hkl, so switching between them updates the name
  // but queues no activation.
  const bool changed = layout.hkl != m_layout.hkl;
  m_layout = layout;
  if (changed)
    Queue([this, composes, languageId] { m_ime->UiLess().OnActivated(true, true, composes, languageId); });
}
