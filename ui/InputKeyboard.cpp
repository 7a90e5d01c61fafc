/*
 * Turns SDL keyboard input into OnKeyDown and OnKeyUp calls carrying the game's scan codes. A poll
 * empties the key journal, replays its edges, then compares the 256 raw states with the reported
 * ones and raises what still differs. Both state arrays are static and so shared by all keyboard
 * objects; constructing one clears them. Polls have no effect until CreateKeyboardDevice has been
 * called.
 */
#include "ui/InputKeyboard.h"

#include <SDL2/SDL.h>

#include <array>
#include <cstring>

uint8_t CInputKeyboard::ms_raw[256];
uint8_t CInputKeyboard::ms_pressed[256];

namespace {

// SDL scan code → the game's scan code (the PC set-1 codes, extended keys with bit 7 set).
const std::array<uint8_t, SDL_NUM_SCANCODES>& ScanCodeTable() {
  // Built once, on first use. An entry left at 0 means the key has no game code, which is why the
  // readers below skip code 0.
  static const std::array<uint8_t, SDL_NUM_SCANCODES> table = [] {
    std::array<uint8_t, SDL_NUM_SCANCODES> t{};
    // SDL numbers A to Z in sequence, while set-1 codes follow the rows of the keyboard, so the
    // letters need a list: A is 0x1E, B is 0x30.
    const uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = letters[i];
    for (int i = 0; i < 9; ++i) t[SDL_SCANCODE_1 + i] = uint8_t(0x02 + i);
    // Digit 0 comes after 9 in both numberings: 1 to 9 give 0x02 to 0x0A, then 0 gives 0x0B.
    t[SDL_SCANCODE_0] = 0x0B;
    // Extended keys add bit 7 to a base code: left Control is 0x1D, right Control 0x9D.
    const struct {
      SDL_Scancode sdl;
      uint8_t code;
    } keys[] = {
        {SDL_SCANCODE_ESCAPE, 0x01},     {SDL_SCANCODE_MINUS, 0x0C},        {SDL_SCANCODE_EQUALS, 0x0D},
        {SDL_SCANCODE_BACKSPACE, 0x0E},  {SDL_SCANCODE_TAB, 0x0F},          {SDL_SCANCODE_LEFTBRACKET, 0x1A},
        {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},     {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_SEMICOLON, 0x27},  {SDL_SCANCODE_APOSTROPHE, 0x28},   {SDL_SCANCODE_GRAVE, 0x29},
        {SDL_SCANCODE_LSHIFT, 0x2A},     {SDL_SCANCODE_BACKSLASH, 0x2B},    {SDL_SCANCODE_COMMA, 0x33},
        {SDL_SCANCODE_PERIOD, 0x34},     {SDL_SCANCODE_SLASH, 0x35},        {SDL_SCANCODE_RSHIFT, 0x36},
        {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},        {SDL_SCANCODE_SPACE, 0x39},
        {SDL_SCANCODE_CAPSLOCK, 0x3A},   {SDL_SCANCODE_F1, 0x3B},           {SDL_SCANCODE_F2, 0x3C},
        {SDL_SCANCODE_F3, 0x3D},         {SDL_SCANCODE_F4, 0x3E},           {SDL_SCANCODE_F5, 0x3F},
        {SDL_SCANCODE_F6, 0x40},         {SDL_SCANCODE_F7, 0x41},           {SDL_SCANCODE_F8, 0x42},
        {SDL_SCANCODE_F9, 0x43},         {SDL_SCANCODE_F10, 0x44},          {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
        {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},         {SDL_SCANCODE_KP_8, 0x48},
        {SDL_SCANCODE_KP_9, 0x49},       {SDL_SCANCODE_KP_MINUS, 0x4A},     {SDL_SCANCODE_KP_4, 0x4B},
        {SDL_SCANCODE_KP_5, 0x4C},       {SDL_SCANCODE_KP_6, 0x4D},         {SDL_SCANCODE_KP_PLUS, 0x4E},
        {SDL_SCANCODE_KP_1, 0x4F},       {SDL_SCANCODE_KP_2, 0x50},         {SDL_SCANCODE_KP_3, 0x51},
        {SDL_SCANCODE_KP_0, 0x52},       {SDL_SCANCODE_KP_PERIOD, 0x53},    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
        {SDL_SCANCODE_F11, 0x57},        {SDL_SCANCODE_F12, 0x58},          {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_RCTRL, 0x9D},      {SDL_SCANCODE_KP_DIVIDE, 0xB5},    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
        {SDL_SCANCODE_RALT, 0xB8},       {SDL_SCANCODE_PAUSE, 0xC5},        {SDL_SCANCODE_HOME, 0xC7},
        {SDL_SCANCODE_UP, 0xC8},         {SDL_SCANCODE_PAGEUP, 0xC9},       {SDL_SCANCODE_LEFT, 0xCB},
        {SDL_SCANCODE_RIGHT, 0xCD},      {SDL_SCANCODE_END, 0xCF},          {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_PAGEDOWN, 0xD1},   {SDL_SCANCODE_INSERT, 0xD2},       {SDL_SCANCODE_DELETE, 0xD3},
        {SDL_SCANCODE_LGUI, 0xDB},       {SDL_SCANCODE_RGUI, 0xDC},         {SDL_SCANCODE_APPLICATION, 0xDD},
    };
    for (const auto& k : keys) t[k.sdl] = k.code;
    return t;
  }();
  return table;
}

}  // namespace

CInputKeyboard::CInputKeyboard() { ResetKeyboardState(); }

// Held keys get no release here: the derived part is already destroyed, and OnKeyUp is pure
// virtual in this class.
CInputKeyboard::~CInputKeyboard() {
  m_journal.Stop();
  m_window = nullptr;
  m_created = false;
}

// Forgets held keys without raising OnKeyUp; ReleaseAllKeys lets them go with notice.
void CInputKeyboard::ResetKeyboardState() {
  std::memset(ms_raw, 0, sizeof ms_raw);
  std::memset(ms_pressed, 0, sizeof ms_pressed);
}

uint8_t CInputKeyboard::ScanCodeOfSDL(int32_t sdlScancode) {
  if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) return 0;
  return ScanCodeTable()[size_t(sdlScancode)];
}

// The first call wins: a later one returns true but keeps the first window. A null window also
// counts as created, though ReadDeviceState then fails unless a subclass overrides it.
bool CInputKeyboard::CreateKeyboardDevice(SDL_Window* window) {
  if (m_created) return true;
  m_window = window;
  m_created = true;
  if (window) m_journal.Start(window);
  return true;
}

bool CInputKeyboard::ReadDeviceState(uint8_t raw[256]) {
  // Only the window with the keyboard focus is read, as a foreground device would be.
  if (!m_window || SDL_GetKeyboardFocus() != m_window) return false;
  int count = 0;
  const Uint8* state = SDL_GetKeyboardState(&count);
  // Cleared first, so keys SDL does not report as down count as up. The false return above leaves
  // raw untouched.
  std::memset(raw, 0, 256);
  for (int s = 0; s < count && s < SDL_NUM_SCANCODES; ++s)
    if (state[s])
      if (const uint8_t code = ScanCodeOfSDL(s)) raw[code] = 0x80;
  return true;
}

void CInputKeyboard::ReadKeyEdges(std::vector<SKeyEdge>* out) {
  out->clear();
  m_journal.Take(&m_transitions);
  for (const os::SKeyTransition& t : m_transitions)
    if (const uint8_t code = ScanCodeOfSDL(t.scancode)) out->push_back({code, t.down});
}

void CInputKeyboard::PollKeyboard() {
  if (!m_created) return;
  // Edges of a window without the keyboard are dropped with it, and the keys held when it went are let
  // go: the state read on its return presses again what is still down.
  ReadKeyEdges(&m_edges);
  if (!m_foreground || !ReadDeviceState(ms_raw)) {
    ReleaseAllKeys();
    return;
  }
  // The edges as they came, across keys: keys struck faster than the polls still reach the windows in
  // the player's order (Return, Escape, Return opens, closes and opens a field, never the other way).
  for (const SKeyEdge& edge : m_edges) {
    // Comparing with the reported state drops repeated downs and stray ups. A held key let go and
    // struck again between two polls gives an up and a down edge, so both calls are raised
    // although the state shows no change.
    if (edge.down && !ms_pressed[edge.key])
      PressKey(edge.key);
    else if (!edge.down && ms_pressed[edge.key])
      ReleaseKey(edge.key);
  }
  // Then the state now, for what no edge told.
  for (int key = 0; key < 256; ++key) {
    const bool down = (ms_raw[key] & 0x80) != 0;
    if (down && !ms_pressed[key]) PressKey(key);
    else if (!down && ms_pressed[key]) ReleaseKey(key);
  }
}

void CInputKeyboard::SetForeground(bool foreground) {
  m_foreground = foreground;
  if (!foreground) ReleaseAllKeys();
}

void CInputKeyboard::ReleaseAllKeys() {
  for (int key = 0; key < 256; ++key)
    if (ms_pressed[key]) ReleaseKey(key);
}

uint8_t CInputKeyboard::IsPressed(int32_t key) const { return key >= 0 && key < 256 ? ms_pressed[key] : 0; }

void CInputKeyboard::PressKey(int32_t key) {
  if (key < 0 || key >= 256) return;
  // Set before the call, so a handler that asks IsPressed sees the new state. PollKeyboard checks
  // that the key was up; this method does not.
  ms_pressed[key] = 1;
  OnKeyDown(key);
}

void CInputKeyboard::ReleaseKey(int32_t key) {
  if (key < 0 || key >= 256) return;
  // Cleared before OnKeyUp, so a handler that calls ReleaseAllKeys does not release this key
  // twice.
  ms_pressed[key] = 0;
  OnKeyUp(key);
}
