#include "core/ReferenceObject.h"

void CReferenceObject::AddReference() {
  if (m_refCount == 0) OnFirstReference();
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
