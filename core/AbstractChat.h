#pragma once
// The chat as lower layers see it: they append a line of a chat type without knowing the game layer. The
// game layer's chat publishes itself here while it exists.
#include <cstdint>

class IAbstractChat {
 public:
  virtual ~IAbstractChat() {
    if (ms_instance == this) ms_instance = nullptr;
  }
  virtual void AppendChat(int32_t type, const char* text) = 0;

  // Null while no chat exists.
  static IAbstractChat* InstancePtr() { return ms_instance; }

 protected:
  IAbstractChat() { ms_instance = this; }
  IAbstractChat(const IAbstractChat&) = delete;
  IAbstractChat& operator=(const IAbstractChat&) = delete;

 private:
  static inline IAbstractChat* ms_instance = nullptr;
};
