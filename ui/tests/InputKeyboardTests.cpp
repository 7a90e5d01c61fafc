#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "ui/InputKeyboard.h"

namespace {

// Reads a scripted state; a failed read stands for the window without keyboard focus.
class ScriptedKeyboard : public CInputKeyboard {
 public:
  void OnKeyDown(int32_t key) override { edges.push_back(key); }
  void OnKeyUp(int32_t key) override { edges.push_back(-key); }
  bool ReadDeviceState(uint8_t raw[256]) override {
    if (!focused) return false;
    std::memcpy(raw, state, 256);
    return true;
  }
  uint8_t state[256] = {};
  bool focused = true;
  std::vector<int32_t> edges;
};

TEST(InputKeyboard, EdgesInKeyOrderWithoutRepeats) {
  ScriptedKeyboard k;
  k.PollKeyboard();  // not created: nothing read
  k.state[0x1E] = 0x80;
  EXPECT_TRUE(k.CreateKeyboardDevice(nullptr));
  k.PollKeyboard();  // a key down at the first read is a press
  k.state[0x30] = 0x80;
  k.state[0x01] = 0x80;
  k.state[0x1E] = 0;
  k.PollKeyboard();
  k.PollKeyboard();  // held: no repeat
  EXPECT_EQ(k.edges, (std::vector<int32_t>{0x1E, 0x01, -0x1E, 0x30}));
  EXPECT_EQ(k.IsPressed(0x30), 1);
  EXPECT_EQ(k.IsPressed(-1), 0);
  EXPECT_EQ(k.IsPressed(256), 0);
}

TEST(InputKeyboard, NothingWithoutFocusThenTheChanges) {
  ScriptedKeyboard k;
  k.CreateKeyboardDevice(nullptr);
  k.state[0x10] = 0x80;
  k.PollKeyboard();
  k.focused = false;
  k.state[0x10] = 0;
  k.state[0x11] = 0x80;
  k.PollKeyboard();
  EXPECT_EQ(k.edges, (std::vector<int32_t>{0x10}));
  EXPECT_EQ(k.IsPressed(0x10), 1);  // kept until the next read
  k.focused = true;
  k.PollKeyboard();
  EXPECT_EQ(k.edges, (std::vector<int32_t>{0x10, -0x10, 0x11}));
}

TEST(InputKeyboard, ScanCodeTable) {
  const struct {
    SDL_Scancode sdl;
    uint8_t code;
  } cases[] = {{SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_Z, 0x2C},
               {SDL_SCANCODE_1, 0x02},      {SDL_SCANCODE_0, 0x0B},      {SDL_SCANCODE_RETURN, 0x1C},
               {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_UP, 0xC8},   {SDL_SCANCODE_F12, 0x58},
               {SDL_SCANCODE_RALT, 0xB8},   {SDL_SCANCODE_UNKNOWN, 0}};
  for (const auto& c : cases) EXPECT_EQ(CInputKeyboard::ScanCodeOfSDL(c.sdl), c.code) << c.sdl;
  EXPECT_EQ(CInputKeyboard::ScanCodeOfSDL(-5), 0);
  EXPECT_EQ(CInputKeyboard::ScanCodeOfSDL(100000), 0);
}

}  // namespace
