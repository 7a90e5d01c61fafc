#pragma once
// One global instance pointer per manager type. The constructor publishes the object, the destructor
// withdraws it; callers rely on construction order rather than testing the pointer.
//
// Objects of one type may overlap (a tool or a test builds a second manager beside the game's): the
// newest is the published one, and an object that goes withdraws only itself, never the one published
// after it.

template <typename T>
class CSingleton {
 public:
  CSingleton() { ms_instance = this; }
  virtual ~CSingleton() {
    if (ms_instance == this) ms_instance = nullptr;
  }
  CSingleton(const CSingleton&) = delete;
  CSingleton& operator=(const CSingleton&) = delete;

  static T& Instance() { return *static_cast<T*>(ms_instance); }
  // Null while no object of the type exists.
  static T* InstancePtr() { return static_cast<T*>(ms_instance); }

 private:
  // Stored as the base: the cast to T is only made once the object is complete.
  static inline CSingleton* ms_instance = nullptr;
};
