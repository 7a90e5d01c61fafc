#pragma once
#include <cstdint>

// A count of users whose first reference and last release call virtual hooks: resources load on their
// first use and unload (or delete themselves) when the last user lets go.
class CReferenceObject {
 public:
  CReferenceObject() = default;
  virtual ~CReferenceObject() = default;
  CReferenceObject(const CReferenceObject&) = delete;
  CReferenceObject& operator=(const CReferenceObject&) = delete;

  void AddReference();
  // Counts a user without running the first-reference hook.
  void AddReferenceOnly();
  // Returns the new count. The last release runs OnLastRelease, after which the object may be gone; a
  // release at count 0 runs it too.
  int32_t Release();
  int32_t GetReferenceCount() const { return m_refCount; }
  bool IsUnreferenced() const { return m_refCount < 1; }
  bool IsDestroying() const { return m_destroying; }

 protected:
  virtual void OnFirstReference();
  // The base marks itself as being destroyed and deletes itself.
  virtual void OnLastRelease();

 private:
  int32_t m_refCount = 0;
  bool m_destroying = false;
  bool m_inFirstReference = false;
};
