/*
 * Keeps projectile targets and the objects they aim at in step, through a doubly linked list
 * threaded through the targets. Constructing, assigning, clearing or destroying a target makes it
 * join or leave its object's list, while ReleaseTargets walks that list and turns its members into
 * fixed points.
 */
#include "effect/FlyTarget.h"

#include "core/WorkCount.h"

void IFlyTargetableObject::ReleaseTargets() {
  CFlyTarget* target = m_firstAimed;
  m_firstAimed = nullptr;
  m_aimedCount = 0;
  while (target) {
    work_count::Add(1);
    // The next target has to be read first, since the links are cleared on the following line.
    CFlyTarget* next = target->m_nextAimed;
    target->m_previousAimed = target->m_nextAimed = nullptr;
    target->ClearObject();
    target = next;
  }
}

void IFlyTargetableObject::RegisterTarget(CFlyTarget* target) {
  // A target is listed once: it leaves its object before it takes another or the same one again.
  target->m_previousAimed = nullptr;
  target->m_nextAimed = m_firstAimed;
  if (m_firstAimed) m_firstAimed->m_previousAimed = target;
  m_firstAimed = target;
  ++m_aimedCount;
}

void IFlyTargetableObject::UnregisterTarget(CFlyTarget* target) {
  // No previous neighbour means either the head of the list or a target that isn't listed; the
  // comparison with the head tells them apart and keeps the count right.
  if (target->m_previousAimed)
    target->m_previousAimed->m_nextAimed = target->m_nextAimed;
  else if (m_firstAimed == target)
    m_firstAimed = target->m_nextAimed;
  else
    return;  // not listed here
  if (target->m_nextAimed) target->m_nextAimed->m_previousAimed = target->m_previousAimed;
  target->m_previousAimed = target->m_nextAimed = nullptr;
  --m_aimedCount;
}

CFlyTarget::CFlyTarget(const Vector3& position) : m_position(position), m_type(TYPE_POSITION) {}

CFlyTarget::CFlyTarget(IFlyTargetableObject* object) : m_object(object), m_type(TYPE_OBJECT) {
  m_object->RegisterTarget(this);
}

CFlyTarget::CFlyTarget(const CFlyTarget& other) { *this = other; }

CFlyTarget& CFlyTarget::operator=(const CFlyTarget& other) {
  // Leaving the list changes only links and count, so on self-assignment the object read below is
  // still there to join again.
  if (m_object) m_object->UnregisterTarget(this);
  // Read before anything changes: the source may be this target itself.
  const int32_t type = other.m_type;
  const Vector3 position = other.m_position;
  IFlyTargetableObject* const object = other.m_object;
  m_type = type;
  m_position = position;
  m_object = object;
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
  // The cached point is kept, so the target stays where GetFlyTargetPosition last found the
  // object.
  m_type = TYPE_POSITION;
  m_object = nullptr;
}

const Vector3& CFlyTarget::GetFlyTargetPosition() {
  if (m_type == TYPE_OBJECT && m_object) m_position = m_object->GetAimPosition();
  return m_position;
}
