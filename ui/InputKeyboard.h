#pragma once
// The keyboard as 256 scan-code states, polled once per update step and turned into press and release
// edges. The state comes from SDL's keyboard state mapped to the scan codes the game uses (code 1 is
// Escape). While the game window is out of the foreground (it lost the keyboard focus, or the window
// layer said it was deactivated or minimised) nothing is read, and every key still held is let go at
// once: its release reaches the windows then, not when the window comes back, so nothing the key drove
// goes on while the player is elsewhere; a key still down on the return is pressed again by the first
// read. A key pressed and let go between two polls leaves no trace in the state: the key edges the window
// received since the last poll are read as well, so such a tap still raises its press and its release.
// The edges received are raised in the order the keys were struck, whichever keys they are; changes the
// state alone shows follow in ascending key order.
#include <cstdint>
#include <vector>

#include "platform/os/KeyJournal.h"

struct SDL_Window;

class CInputDevice {
 public:
  virtual ~CInputDevice() = default;
};

class CInputKeyboard : public CInputDevice {
 public:
  CInputKeyboard();
  ~CInputKeyboard() override;

  // Binds the keyboard to the game window; true once bound.
  bool CreateKeyboardDevice(SDL_Window* window);
  void PollKeyboard();
  // Whether the window layer counts the game window in the foreground (true until it says otherwise).
  // Leaving it lets go of every held key at once.
  void SetForeground(bool foreground);
  // Raises the release of every key whose press was reported, in ascending key order.
  void ReleaseAllKeys();
  // 1 while the key's press was reported and its release not yet; 0 for keys outside 0..255.
  uint8_t IsPressed(int32_t key) const;
  void PressKey(int32_t key);
  void ReleaseKey(int32_t key);
  static void ResetKeyboardState();

  virtual void OnKeyDown(int32_t key) = 0;
  virtual void OnKeyUp(int32_t key) = 0;

  // The game's scan code of an SDL scan code, 0 for keys without one.
  static uint8_t ScanCodeOfSDL(int32_t sdlScancode);

 protected:
  struct SKeyEdge {
    uint8_t key = 0;
    bool down = false;
  };
  // Reads the 256 raw states (bit 7 set = down); false when the window cannot be read.
  virtual bool ReadDeviceState(uint8_t raw[256]);
  // The key edges the window received since the last call, oldest first (out is emptied first).
  virtual void ReadKeyEdges(std::vector<SKeyEdge>* out);

 private:
  SDL_Window* m_window = nullptr;
  bool m_created = false;
  bool m_foreground = true;
  os::CKeyJournal m_journal;
  std::vector<os::SKeyTransition> m_transitions;
  std::vector<SKeyEdge> m_edges;
  static uint8_t ms_raw[256];
  static uint8_t ms_pressed[256];
};
