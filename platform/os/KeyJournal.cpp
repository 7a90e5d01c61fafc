/*
 * Collects key edges through an SDL event watch and hands them over in batches. Watch() passes
 * each event to Record(), which filters it and appends it under the mutex; Take() empties the list
 * under the same mutex, so events may arrive on another thread than the reader's.
 */
#include "platform/os/KeyJournal.h"

namespace os {

CKeyJournal::~CKeyJournal() { Stop(); }

bool CKeyJournal::Start(SDL_Window* window) {
  Stop();
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // Window id 0 means no filter: keys of any window are recorded.
  m_windowId = window ? SDL_GetWindowID(window) : 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.clear();
    m_pending.reserve(64);
  }
  // A watch sees each event as it enters the queue, so no reader of the queue can take it first.
  SDL_AddEventWatch(&CKeyJournal::Watch, this);
  m_started = true;
  return true;
}

void CKeyJournal::Stop() {
  if (!m_started) return;
  SDL_DelEventWatch(&CKeyJournal::Watch, this);
  m_started = false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pending.clear();
}

void CKeyJournal::Take(std::vector<SKeyTransition>* out) {
  out->clear();
  std::lock_guard<std::mutex> lock(m_mutex);
  // The swap leaves the caller's emptied buffer here, so its capacity is reused.
  out->swap(m_pending);
}

void CKeyJournal::Record(const SDL_Event& event) {
  if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
  if (event.key.repeat) return;
  if (m_windowId != 0 && event.key.windowID != m_windowId) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pending.size() >= kCapacity) return;
  m_pending.push_back({int32_t(event.key.keysym.scancode), event.type == SDL_KEYDOWN});
}

int CKeyJournal::Watch(void* self, SDL_Event* event) {
  static_cast<CKeyJournal*>(self)->Record(*event);
  return 0;
}

}  // namespace os
