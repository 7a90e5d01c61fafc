#include "effect/FlyTarget.h"

void IFlyTargetableObject::ReleaseTargets() {
  // ClearObject leaves the list alone, so walking it while the targets detach is safe.
  for (CFlyTarget* target : m_aimedTargets) target->ClearObject();
  m_aimedTargets.clear();
}

CFlyTarget::CFlyTarget(const Vector3& position) : m_position(position), m_type(TYPE_POSITION) {}

CFlyTarget::CFlyTarget(IFlyTargetableObject* object) : m_object(object), m_type(TYPE_OBJECT) {
  m_object->RegisterTarget(this);
}

CFlyTarget::CFlyTarget(const CFlyTarget& other) { *this = other; }

CFlyTarget& CFlyTarget::operator=(const CFlyTarget& other) {
  if (m_object) m_object->UnregisterTarget(this);
  m_type = other.m_type;
  m_position = other.m_position;
  m_object = other.m_object;
  if (m_object) m_object->RegisterTarget(this);
  return *this;
}

CFlyTarget::~CFlyTarget() {
  if (m_object) m_object->UnregisterTarget(this);
}

void CFlyTarget::Clear() {
  if (m_object) m_object->UnregisterTarget(this);
  m_type = TYPE_NONE;
  m_object = nullptr;
}

void CFlyTarget::ClearObject() {
  m_type = TYPE_POSITION;
  m_object = nullptr;
}

const Vector3& CFlyTarget::GetFlyTargetPosition() {
  if (m_type == TYPE_OBJECT && m_object) m_position = m_object->GetAimPosition();
  return m_position;
}
