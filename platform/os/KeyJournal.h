#pragma once
// Every key that went down or up in a window since the journal was last read, in the order the keyboard
// sent them. A reader that looks at the keyboard's state once a frame misses a key pressed and let go
// between two looks; the journal keeps both edges for it. Key repeats are not edges and are not kept.
#include <SDL2/SDL.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace os {

struct SKeyTransition {
  int32_t scancode = 0;  // SDL scan code
  bool down = false;
};

class CKeyJournal {
 public:
  // At most this many transitions wait for a reader; later ones are dropped until it reads (the
  // keyboard's state still tells where each key ended).
  static constexpr size_t kCapacity = 512;

  CKeyJournal() = default;
  ~CKeyJournal();
  CKeyJournal(const CKeyJournal&) = delete;
  CKeyJournal& operator=(const CKeyJournal&) = delete;

  // Records the key events of the window from now on, as the video layer takes them from the system,
  // whoever reads its event queue afterwards. False when the video layer is not running.
  bool Start(SDL_Window* window);
  void Stop();
  bool IsStarted() const { return m_started; }

  // Moves what was recorded since the last call into out (which is emptied first).
  void Take(std::vector<SKeyTransition>* out);
  // Records one event when it is a key edge of the window; what the video layer's watch calls.
  void Record(const SDL_Event& event);

 private:
  static int Watch(void* self, SDL_Event* event);

  std::mutex m_mutex;
  std::vector<SKeyTransition> m_pending;
  uint32_t m_windowId = 0;
  bool m_started = false;
};

}  // namespace os
