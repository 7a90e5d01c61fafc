#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "ui/InputKeyboard.h"

namespace {

// Reads a scripted state and the key edges the window received since the last poll (+key down, -key
// up); a failed read stands for the window without keyboard focus.
class ScriptedKeyboard : public CInputKeyboard {
 public:
  void OnKeyDown(int32_t key) override { edges.push_back(key); }
  void OnKeyUp(int32_t key) override { edges.push_back(-key); }
  bool ReadDeviceState(uint8_t raw[256]) override {
    if (!focused) return false;
    std::memcpy(raw, state, 256);
    return true;
  }
  void ReadKeyEdges(std::vector<SKeyEdge>* out) override {
    out->clear();
    for (int32_t e : received) out->push_back({uint8_t(e < 0 ? -e : e), e > 0});
    received.clear();
  }
  uint8_t state[256] = {};
  bool focused = true;
  std::vector<int32_t> received;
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

// Keys held when the window leaves the foreground are let go at once, whichever way it left: the
// keyboard focus went elsewhere (the state cannot be read) or the window layer said so (deactivated,
// minimised). Nothing is read until it is back; a key still down then is pressed again.
TEST(InputKeyboard, HeldKeysAreLetGoWhenTheWindowLeavesTheForeground) {
  const struct {
    const char* how;
    bool loseFocus;        // the state can no longer be read
    bool leaveForeground;  // the window layer says the window left the foreground
  } cases[] = {{"the keyboard focus went elsewhere", true, false},
               {"deactivated or minimised", false, true},
               {"both", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ScriptedKeyboard k;
    k.CreateKeyboardDevice(nullptr);
    k.state[0x11] = 0x80;
    k.state[0x1E] = 0x80;
    k.PollKeyboard();
    k.edges.clear();
    if (c.leaveForeground) {
      k.SetForeground(false);
      EXPECT_EQ(k.edges, (std::vector<int32_t>{-0x11, -0x1E})) << "let go as the window layer says so";
    }
    if (c.loseFocus) k.focused = false;
    k.PollKeyboard();
    EXPECT_EQ(k.edges, (std::vector<int32_t>{-0x11, -0x1E})) << "let go once, in key order";
    EXPECT_EQ(k.IsPressed(0x11), 0);
    // Still held, and struck, while the window is elsewhere: nothing reaches the windows.
    k.state[0x20] = 0x80;
    k.received = {0x20};
    k.PollKeyboard();
    EXPECT_EQ(k.edges.size(), 2u);
    // Back: what is still down is pressed again; the key let go meanwhile stays released.
    k.state[0x1E] = 0;
    k.focused = true;
    k.SetForeground(true);
    k.PollKeyboard();
    EXPECT_EQ(k.edges, (std::vector<int32_t>{-0x11, -0x1E, 0x11, 0x20}));
  }
}

// What the window received between two polls and the state at the second one, against the edges raised.
TEST(InputKeyboard, EdgesBetweenTwoPollsAreNotLost) {
  const struct {
    const char* what;
    std::vector<uint8_t> heldBefore;  // pressed at the first poll
    std::vector<int32_t> received;
    std::vector<uint8_t> downNow;
    std::vector<int32_t> edges;  // of the second poll
  } cases[] = {
      {"a tap within one frame", {}, {0x02, -0x02}, {}, {0x02, -0x02}},
      {"tapped twice", {}, {0x02, -0x02, 0x02, -0x02}, {}, {0x02, -0x02, 0x02, -0x02}},
      {"tapped, then pressed again and held", {}, {0x1C, -0x1C, 0x1C}, {0x1C}, {0x1C, -0x1C, 0x1C}},
      {"a held key let go and pressed again", {0x39}, {-0x39, 0x39}, {0x39}, {-0x39, 0x39}},
      {"an edge the state shows too is raised once", {}, {0x1E}, {0x1E}, {0x1E}},
      {"keys in the order they were struck, whichever keys they are",
       {},
       {0x30, 0x1E, -0x30, -0x1E},
       {},
       {0x30, 0x1E, -0x30, -0x1E}},
      {"Escape struck before Return stays before it", {}, {0x01, -0x01, 0x1C, -0x1C, 0x01, -0x01},
       {}, {0x01, -0x01, 0x1C, -0x1C, 0x01, -0x01}},
      {"a received edge before what the state alone shows", {}, {0x30}, {0x1E, 0x30}, {0x30, 0x1E}},
      {"a release of a key never pressed raises nothing", {}, {-0x10}, {}, {}},
      {"a key whose edge was not received still comes from the state", {}, {}, {0x11}, {0x11}},
  };
  for (const auto& c : cases) {
    ScriptedKeyboard k;
    k.CreateKeyboardDevice(nullptr);
    for (uint8_t key : c.heldBefore) k.state[key] = 0x80;
    k.PollKeyboard();
    k.edges.clear();
    std::memset(k.state, 0, sizeof k.state);
    for (uint8_t key : c.downNow) k.state[key] = 0x80;
    k.received = c.received;
    k.PollKeyboard();
    EXPECT_EQ(k.edges, c.edges) << c.what;
  }
}

TEST(InputKeyboard, EdgesReceivedWithoutFocusAreDropped) {
  ScriptedKeyboard k;
  k.CreateKeyboardDevice(nullptr);
  k.focused = false;
  k.received = {0x02, -0x02};
  k.PollKeyboard();
  k.focused = true;
  k.PollKeyboard();
  EXPECT_TRUE(k.edges.empty()) << "a tap made while the window had no keyboard is not raised later";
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
