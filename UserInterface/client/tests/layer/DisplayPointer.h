#pragma once
// The display's pointer as another program on the display moves it, through a connection of the test's
// own: the game learns of a move only from its window's events or by asking the display.
#include <cstdint>
#include <utility>

struct SDL_Window;

namespace shelltest {

class CDisplayPointer {
 public:
  // Connects to the display the window is on (the environment's); IsOpen says whether it could.
  explicit CDisplayPointer(SDL_Window* window);
  ~CDisplayPointer();
  CDisplayPointer(const CDisplayPointer&) = delete;
  CDisplayPointer& operator=(const CDisplayPointer&) = delete;
  bool IsOpen() const { return m_display != nullptr && m_window != 0; }

  // Moves the pointer, as the test input device does, to (x, y) of the window's client area, and returns
  // once the display has moved it.
  void MoveTo(int32_t x, int32_t y);
  // Where the display has the pointer, in the window's client area.
  std::pair<int32_t, int32_t> Position();
  // Shows a window of this connection inside the game window at the rectangle; like a web page shown in
  // the game, it takes the pointer's events over it for itself.
  void Cover(int32_t x, int32_t y, int32_t width, int32_t height);
  // How many requests the game window's own connection has sent the display so far: a question such as
  // where the pointer is adds one and waits for the display's answer.
  uint64_t WindowRequests() const;

 private:
  void* m_windowDisplay = nullptr;
  void* m_display = nullptr;
  unsigned long m_window = 0;
  unsigned long m_cover = 0;
};

}  // namespace shelltest
