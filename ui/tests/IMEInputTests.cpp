// The desktop's input method without its daemon (the window layer's text input), and the keys sent to
// the daemon.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "ui/IMEInput.h"

namespace {

// The type is what tells a press from a release: e.key.state stays zero for both, so a conversion
// that read the state would take a press for a release.
SDL_Event Key(uint32_t type, int32_t sym, SDL_Scancode scancode, uint16_t mod = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mod;
  return e;
}

// The character is 0 where a key types nothing: a release, a key held with Control, F9. Shift and
// Caps Lock cancel out for a letter, so 'g' stays 'g' while both bits remain in the state. A
// character without a shorter key value gets 0x01000000 plus its code point: 0xE9 becomes
// 0x010000E9.
TEST(IMEKeys, SdlKeysBecomeTheDaemonsKeys) {
  struct Case {
    uint32_t type;
    int32_t sym;
    SDL_Scancode scancode;
    uint16_t mod;
    uint32_t keyval, state;
    uint32_t character;
  } cases[] = {
      {SDL_KEYDOWN, 'g', SDL_SCANCODE_G, 0, 'g', 0, 'g'},
      {SDL_KEYDOWN, 'g', SDL_SCANCODE_G, KMOD_LSHIFT, 'G', ime::kShiftMask, 'G'},
      {SDL_KEYDOWN, 'g', SDL_SCANCODE_G, KMOD_CAPS | KMOD_LSHIFT, 'g', ime::kShiftMask | 2, 'g'},
      {SDL_KEYDOWN, '1', SDL_SCANCODE_1, KMOD_RSHIFT, '!', ime::kShiftMask, '!'},
      {SDL_KEYDOWN, 'c', SDL_SCANCODE_C, KMOD_LCTRL, 'c', ime::kControlMask, 0},
      {SDL_KEYUP, 'g', SDL_SCANCODE_G, 0, 'g', ime::kReleaseMask, 0},
      {SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 0xFF08, 0, 8},
      {SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 0xFF0D, 0, 13},
      {SDL_KEYDOWN, SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, 0xFF8D, 0, 13},
      {SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, 0xFF1B, 0, 27},
      {SDL_KEYDOWN, SDLK_F9, SDL_SCANCODE_F9, 0, 0xFFC6, 0, 0},
      {SDL_KEYDOWN, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 0, 0xFF56, 0, 0},
      {SDL_KEYDOWN, 0, SDL_SCANCODE_LANG1, 0, 0xFF31, 0, 0},
      {SDL_KEYDOWN, 0, SDL_SCANCODE_LANG2, 0, 0xFF34, 0, 0},
      {SDL_KEYDOWN, 0xE9, SDL_SCANCODE_2, 0, 0x010000E9, 0, 0xE9},
  };
  for (const Case& c : cases) {
    const SDL_Event e = Key(c.type, c.sym, c.scancode, c.mod);
    const ime::SKeyEvent key = IBusKeyFromSdl(e.key);
    EXPECT_EQ(key.keyval, c.keyval) << c.sym;
    // Bit 4 (value 16) is masked out, so the table neither demands nor forbids it.
    EXPECT_EQ(key.state & ~(1u << 4), c.state) << c.sym;
    EXPECT_EQ(CharacterOfKey(key), c.character) << c.sym;
  }
  // SDL's own scancode for G is 10 and X11 counts 8 higher than the kernel, so 34 rules out both.
  EXPECT_EQ(IBusKeyFromSdl(Key(SDL_KEYDOWN, 'g', SDL_SCANCODE_G).key).keycode, 34u);  // the kernel's G
}

// Events enter through m_input, which queues them and returns how many it added; DeliverNext then
// hands them one at a time to m_ime, where the tests look.
class Fallback : public testing::Test {
 protected:
  void SetUp() override {
    CIME::ResetForTest();
    ResetCodePageForTest();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Starting the video may switch text input on by itself; with it stopped here, the later check
    // that it is active proves that the setup below started it.
    SDL_StopTextInput();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_input.Start(false));
    m_log = testing::internal::GetCapturedStderr();
    m_ime.SetBackend(&m_input);
    m_ime.AttachToWindow(reinterpret_cast<void*>(1));
    m_ime.EnableCaptureInput();
    m_ime.SetMax(100);
  }
  // Runs even when SetUp stopped at a failed assertion, hence the question whether the video was
  // started.
  void TearDown() override {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    m_ime.DetachFromWindow();
    CIME::ResetForTest();
  }
  // The start and length count characters, not UTF-8 bytes; a text longer than the event's fixed
  // array is cut.
  size_t Editing(const char* text, int32_t start, int32_t length) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    std::snprintf(e.edit.text, sizeof e.edit.text, "%s", text);
    e.edit.start = start;
    e.edit.length = length;
    return m_input.OnSdlEvent(e);
  }
  void DeliverAll() {
    while (m_input.DeliverNext()) {
    }
  }

  CIME m_ime;
  // Declared after m_ime because it takes its address: it is built later and destroyed earlier.
  CIMEInput m_input{&m_ime};
  std::string m_log;
};

TEST_F(Fallback, CompositionAndResultOnly) {
  EXPECT_NE(m_log.find("no input-method daemon"), std::string::npos);
  EXPECT_FALSE(m_ime.IsUiLessMode());
  EXPECT_TRUE(SDL_IsTextInputActive()) << "the window layer's text input composes instead";
  m_ime.OnChar('a', 0);
  // Six bytes, two syllables; start 1 and length 1 mark the second one, giving the clause 1 to 2
  // below. Positions count from the start of the composition, so the typed 'a' does not shift
  // them.
  EXPECT_EQ(Editing("\xED\x95\x9C\xEA\xB8\x80", 1, 1), 1u);
  EXPECT_EQ(Editing("\xED\x95\x9C", 0, 1), 1u);
  EXPECT_EQ(CIME::GetCompositionLength(), 0);  // nothing before delivery: messages keep their order
  m_input.DeliverNext();
  EXPECT_EQ(CIME::GetCompositionLength(), 2);
  EXPECT_EQ(CIME::GetTargetClauseStart(), 1);
  EXPECT_EQ(CIME::GetTargetClauseEnd(), 2);
  m_input.DeliverNext();
  // The second composition replaced the first instead of adding to it.
  EXPECT_EQ(m_ime.GetText(false), "a\xED\x95\x9C");
  EXPECT_EQ(CIME::GetTargetClauseStart(), 0);
  EXPECT_EQ(CIME::GetTargetClauseEnd(), 1);
  // The result comes as typed text; the empty composition ends it.
  EXPECT_EQ(Editing("", 0, 0), 1u);
  // The repeat is dropped while the first ending still waits in the queue, so it is judged by what
  // was queued, not by the editor's state.
  EXPECT_EQ(Editing("", 0, 0), 0u);
  // This goes straight to the editor, ahead of the queued ending. Delivery then removes the
  // composed syllable and leaves the typed one, so the text holds it once.
  m_ime.OnChar(0xD55C, 0);
  DeliverAll();
  EXPECT_EQ(CIME::GetCompositionLength(), 0);
  EXPECT_EQ(m_ime.GetText(false), "a\xED\x95\x9C");
  // Keys: the window layer types characters; the editor makes backspace and return itself.
  EXPECT_EQ(m_input.OnSdlEvent(Key(SDL_KEYDOWN, 'b', SDL_SCANCODE_B)), 0u);
  EXPECT_EQ(m_input.OnSdlEvent(Key(SDL_KEYUP, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)), 0u);
  EXPECT_EQ(m_input.OnSdlEvent(Key(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)), 1u);
  DeliverAll();
  EXPECT_EQ(m_ime.GetText(false), "a");
  EXPECT_EQ(m_input.Poll(), 0u);
  EXPECT_EQ(m_ime.GetCandidateCount(), 0);
}

}  // namespace
