#include "core/ReferenceObject.h"

void CReferenceObject::AddReference() {
  // A reference taken while the first one is still being set up (a resource whose loading reaches back
  // to itself) only counts: the set-up under way is the one it would start, and starting it again would
  // never end.
  if (m_refCount == 0 && !m_inFirstReference) {
    m_inFirstReference = true;
    OnFirstReference();
    m_inFirstReference = false;
  }
  ++m_refCount;
}

void CReferenceObject::AddReferenceOnly() { ++m_refCount; }

int32_t CReferenceObject::Release() {
  if (m_refCount > 1) return --m_refCount;
  m_refCount = 0;
  OnLastRelease();
  return 0;
}

void CReferenceObject::OnFirstReference() { m_destroying = false; }

void CReferenceObject::OnLastRelease() {
  m_destroying = true;
  delete this;
}
