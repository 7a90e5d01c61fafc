#pragma once
#include <cstdint>
#include <vector>

// Recycles objects of one type through a last-in-first-out free list that grows by one object per miss.
// Owners reset an object before handing it back; DestroyAll deletes every object the pool ever made.
template <typename T>
class CDynamicPool {
 public:
  CDynamicPool() = default;
  // Frees the bookkeeping only: the objects must have been destroyed with DestroyAll before.
  virtual ~CDynamicPool() = default;
  CDynamicPool(const CDynamicPool&) = delete;
  CDynamicPool& operator=(const CDynamicPool&) = delete;

  T* Acquire() {
    if (!m_free.empty()) {
      T* object = m_free.back();
      m_free.pop_back();
      return object;
    }
    T* object = new T;
    m_all.push_back(object);
    ++m_made;
    return object;
  }

  void Release(T* object) { m_free.push_back(object); }

  void DestroyAll() {
    for (T* object : m_all) delete object;
    m_all.clear();
    m_free.clear();
  }

  uint32_t GetMadeCount() const { return m_made; }
  size_t GetFreeCount() const { return m_free.size(); }

 private:
  std::vector<T*> m_all;
  std::vector<T*> m_free;
  uint32_t m_made = 0;
};
