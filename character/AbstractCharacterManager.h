#pragma once
// The character manager as lower layers reach it: find a character by its virtual id, and drop them all.
#include <cstdint>

class CInstanceBase;

// One global pointer per abstract interface, published by the object that implements it.
template <typename T>
class TAbstractSingleton {
 public:
  TAbstractSingleton() { ms_instance = this; }
  virtual ~TAbstractSingleton() {
    if (ms_instance == this) ms_instance = nullptr;
  }
  TAbstractSingleton(const TAbstractSingleton&) = delete;
  TAbstractSingleton& operator=(const TAbstractSingleton&) = delete;

  static T* InstancePtr() { return static_cast<T*>(ms_instance); }

 private:
  // Stored as the base: the cast to T is only made once the object is complete.
  static inline TAbstractSingleton* ms_instance = nullptr;
};

class IAbstractCharacterManager : public TAbstractSingleton<IAbstractCharacterManager> {
 public:
  ~IAbstractCharacterManager() override = default;
  virtual void Destroy() = 0;
  virtual CInstanceBase* GetInstancePtr(uint32_t vid) = 0;
};
