// Battle: the rules by which one character may attack another, the target searches of the player's
// attacks and skills, the click ranges, attack hits and body collision each frame, skills, death, stun,
// revival, projectile targets and the select and target marks.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "character/CharacterServices.h"
#include "character/InstanceBase.h"
#include "character/PythonCharacterManager.h"
#include "core/Random.h"

namespace {

// Decides who may attack whom, and builds target picking and hit testing on that one decision. The
// target searches and the hit check of each frame gather characters from the manager and pass them
// through IsAttackableInstance before they measure distance, angle or hits. Two coordinate systems
// meet here: GetPixelPosition gives map coordinates, while the actor's own position has y negated,
// so y is flipped wherever an actor position is looked up on the map. Die, Stun and Revive change
// the actor state that UseSkill and the mark methods test before they act.
constexpr float kPi = 3.141592f;

// The characters' map answers for the actors' blocking queries for as long as the program runs.
CActorInstanceBackground g_actorBackground;

// May be null, so the callers test the result before walking the instances.
CPythonCharacterManager* Manager() { return CPythonCharacterManager::InstancePtr(); }

// Both characters must be in the party known to the player object. Two members of some other party
// do not count, and without a player object the answer is false.
bool BothPartyMembers(const CInstanceBase& a, const CInstanceBase& b) {
  IAbstractPlayer* player = IAbstractPlayer::Get();
  return player && player->IsPartyMemberVID(a.GetVirtualID()) && player->IsPartyMemberVID(b.GetVirtualID());
}

// The angle b lies away from a, wrapped into [-180, 180].
float AngleBetween(float a, float b) {
  // fmod keeps the sign and leaves a value between -360 and 360, so one correction by 360 is
  // enough. From 170 to -170 gives -340, which becomes 20.
  float d = std::fmod(b - a, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  if (d < -180.0f) d += 360.0f;
  return d;
}

float PlanarDistance(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool IsWalkOrRunMotion(uint16_t motion) { return motion == MOTION_WALK || motion == MOTION_RUN; }

}  // namespace

// The file's static instance runs this during static initialisation, so the background is
// registered without any explicit call.
CActorInstanceBackground::CActorInstanceBackground() { IBackground::Set(this); }

CActorInstanceBackground::~CActorInstanceBackground() {
  // Clears the registration only if it is still this object, so a background set later by someone
  // else stays in place.
  if (IBackground::Get() == this) IBackground::Set(nullptr);
}

bool CActorInstanceBackground::IsBlockedAt(int32_t x, int32_t y) {
  // Attribute 1 is the one PushOutOverlapping also tests for blocked cells.
  return ICharacterMap::Get().IsAttrOn(float(x), float(y), 1);
}

// ---- Attack rules ----

bool CInstanceBase::IsAttackableInstance(CInstanceBase& other) {
  // The rules run from the most specific to the most general and the first that matches decides,
  // so their order matters. The answer is one-sided: it mostly reads the attacker's mode, and
  // swapping the two characters can change it.
  if (IsMainInstance()) {
    IAbstractPlayer* player = IAbstractPlayer::Get();
    if (player && player->IsObserverMode()) return false;
  }
  if (GetVirtualID() == other.GetVirtualID()) return false;
  // Tested before the player rules, so a stone can attack players and nothing else.
  if (IsStone()) return other.IsPC();

  if (IsPC()) {
    if (other.IsStone()) return true;
    if (other.IsPC()) {
      // A duel mode of 1 or 2 settles the matter here: mode 1 refuses every player, mode 2 allows
      // only the opponent with a duel key. Empire, guild and PK mode are then not looked at.
      if (m_dwDuelMode == 1) return false;
      if (m_dwDuelMode == 2) return FindDuelKey(GetVirtualID(), other.GetVirtualID());
      // Comes before the PK flag test, so in mode 4 a flagged member of the same guild is still
      // refused.
      if (m_byPKMode == 4 && m_dwGuildID == other.m_dwGuildID) return false;
      const bool party = BothPartyMembers(*this, other);
      if (other.IsPKFlag() && !party) return true;
      // An attacker in mode 3 skips these two grants, but the flag test above and the empire and
      // PVP tests below still apply to him.
      if (m_byPKMode != 3) {
        if (m_byPKMode == 2 && other.m_byPKMode != 3 && !party) return true;
        if (m_byPKMode == 4 && other.m_byPKMode != 3 && !party && m_dwGuildID != other.m_dwGuildID)
          return true;
      }
      // Party membership is not asked here, so two party members of different empires can attack
      // each other once the earlier refusals are passed.
      if (!IsSameEmpire(other)) return true;
      if (IsPVPInstance(other)) return true;
      if (m_byPKMode == 1 && !party && IsAttackableByPKMode(other)) return true;
    }
    if (other.IsEnemy()) return true;
    return other.IsAttackableDoor();
  }

  if (IsEnemy()) return other.IsPC() || other.IsBuilding();
  if (IsPoly()) return other.IsPC() || other.IsEnemy();
  return false;
}

// Allows the attack when exactly one of the two is in alignment class 2. With alignments -5 and
// 200 either may attack the other under this rule; with -5 and -300, or 200 and 1500, neither may.
// A target in mode 3 is refused first.
bool CInstanceBase::IsAttackableByPKMode(CInstanceBase& other) {
  if (other.m_byPKMode == 3) return false;
  const bool otherEvil = other.GetAlignmentClass() == 2;
  return GetAlignmentClass() == 2 ? !otherEvil : otherEvil;
}

// The lower bounds are inclusive: 1000 gives class 0, 999 and 0 give class 1, and -1 gives class
// 2.
uint32_t CInstanceBase::GetAlignmentClass() const {
  if (m_sAlignment >= 1000) return 0;
  if (m_sAlignment >= 0) return 1;
  return 2;
}

void CInstanceBase::SetPKMode(uint8_t mode) {
  // Setting the same mode again ends here, so the player object is signalled only on a real
  // change, and only for the main instance.
  if (m_byPKMode == mode) return;
  m_byPKMode = mode;
  if (!IsMainInstance()) return;
  if (IAbstractPlayer* player = IAbstractPlayer::Get()) player->SignalPKModeChange();
}

// ---- Target searches ----

float CInstanceBase::GetSignedRotationToPosition(const Vector3& mapPoint) {
  const Vector3 own = GetPixelPosition();
  const Vector3 v{mapPoint.x - own.x, mapPoint.y - own.y, mapPoint.z - own.z};
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A point on the character's own position has no direction. Returning 0 also avoids a division
  // by zero.
  if (length <= 0.0f) return 0.0f;
  // Zero degrees points along +y, and the sign of x picks the side: a point 100 units away along
  // +x gives 90, along -x gives -90. The clamp keeps a rounding error from pushing the cosine past
  // 1, where acos would return NaN.
  const float degrees = std::acos(std::clamp(v.y / length, -1.0f, 1.0f)) * 180.0f / kPi;
  return v.x < 0.0f ? -degrees : degrees;
}

// Picks the single nearest attackable target in a cone ahead. When there is none, it returns false
// and leaves *out as it was.
bool CInstanceBase::GetTargetsInFrontArc(CInstanceBase** out, float range) {
  CPythonCharacterManager* manager = Manager();
  if (!manager || !out) return false;
  float facing = GetRotation();
  if (facing > 180.0f) facing -= 360.0f;
  if (facing < -180.0f) facing += 360.0f;
  const Vector3 own = m_GraphicThingInstance.GetPosition();

  CInstanceBase* best = nullptr;
  float bestDistance = 0.0f;
  for (const auto& [vid, other] : manager->GetLiveInstances()) {
    if (other == this || !IsAttackableInstance(*other)) continue;
    const float distance = PlanarDistance(own, other->m_GraphicThingInstance.GetPosition());
    if (distance > range) continue;
    // The cap keeps the cone from narrowing further with distance. It also makes all targets
    // beyond 1000 units count as equally far, so the first one met is kept among them.
    const float d = std::min(distance, 1000.0f);
    // The half width shrinks with distance: 50 degrees at 0, 30 at 500 and 10 from 1000 units on.
    // A close target may therefore stand well to the side, a distant one must be nearly straight
    // ahead.
    const float halfWidth = 40.0f - 0.04f * d + 10.0f;
    // Compared across the seam at +-180: a target straight ahead is in front whichever side it lies.
    const float away = AngleBetween(facing, GetSignedRotationToPosition(other->GetPixelPosition()));
    if (std::fabs(away) > halfWidth) continue;
    if (!best || d < bestDistance) {
      best = other;
      bestDistance = d;
    }
  }
  if (best) *out = best;
  return best != nullptr;
}

// Collects attackable targets in collision range, nearest first. They are appended to out, which
// is not cleared, so the result is also true when the caller passes a list that already has
// entries.
bool CInstanceBase::GetTargetsInRange(float range, std::vector<CInstanceBase*>& out) {
  CPythonCharacterManager* manager = Manager();
  if (!manager) return false;
  const Vector3 own = m_GraphicThingInstance.GetPosition();
  // The multimap sorts by distance and keeps targets at equal distance, where a map would drop all
  // but one.
  std::multimap<float, CInstanceBase*> byDistance;
  for (const auto& [vid, other] : manager->GetLiveInstances()) {
    if (other == this || !IsAttackableInstance(*other)) continue;
    if (!m_GraphicThingInstance.IsInCollisionRange(other->m_GraphicThingInstance, range)) continue;
    byDistance.emplace(PlanarDistance(own, other->m_GraphicThingInstance.GetPosition()), other);
  }
  for (const auto& [distance, other] : byDistance) out.push_back(other);
  return !out.empty();
}

// Collects the targets that lie in the direction of centre as seen from this character. Range and
// distance are measured from this character too, not from centre, and results are appended nearest
// first.
bool CInstanceBase::GetTargetsAroundInstance(float range, CInstanceBase& centre,
                                             std::vector<CInstanceBase*>& out) {
  CPythonCharacterManager* manager = Manager();
  if (!manager) return false;
  const Vector3 own = m_GraphicThingInstance.GetPosition();
  const float toCentre = GetSignedRotationToPosition(centre.GetPixelPosition());
  std::multimap<float, CInstanceBase*> byDistance;
  for (const auto& [vid, other] : manager->GetLiveInstances()) {
    if (other == this || !IsAttackableInstance(*other)) continue;
    if (!m_GraphicThingInstance.IsInCollisionRange(other->m_GraphicThingInstance, range)) continue;
    const float d = std::min(PlanarDistance(own, other->m_GraphicThingInstance.GetPosition()), 1000.0f);
    // Gives 40 degrees to either side at distance 0, 30 at 500 and 20 from 1000 units on. Centre
    // itself lies at an angle of 0, so it is found too if it is attackable and in range.
    const float halfWidth = 20.0f - 0.02f * d + 20.0f;
    // Compared across the seam at +-180, as the front arc is: targets behind are found as those in front.
    const float away = AngleBetween(toCentre, GetSignedRotationToPosition(other->GetPixelPosition()));
    if (std::fabs(away) > halfWidth) continue;
    byDistance.emplace(d, other);
  }
  for (const auto& [distance, other] : byDistance) out.push_back(other);
  return !out.empty();
}

// Gives a point 8000 units from this character towards the other one, with a random error of up to
// 10 degrees to either side. The height is taken at the character's own position, not at the far
// point.
void CInstanceBase::GetSkillDestPosition(CInstanceBase& other, Vector3* out) {
  if (!out) return;
  const float a = GetSignedRotationToPosition(other.GetPixelPosition());
  const float r = RandomFloatRange(a - 10.0f, a + 10.0f) * kPi / 180.0f;
  const Vector3 own = GetPixelPosition();
  // Sine goes with x and cosine with y because 0 degrees points along +y; an angle of 90 adds 8000
  // to x and leaves y nearly unchanged.
  out->x = own.x + 8000.0f * std::sin(r);
  out->y = own.y + 8000.0f * std::cos(r);
  out->z = ICharacterMap::Get().GetHeight(own.x, own.y);
}

bool CInstanceBase::IsWithinClickRange(CInstanceBase& other) {
  float range = 150.0f;
  // The first matching case wins, so the short range for these races also holds for one that is an
  // NPC, and a bow widens the range only for targets that are neither.
  if (other.IsNearInteractionRace()) {
    range = 100.0f;
  } else if (other.IsNPC()) {
    range = 500.0f;
  } else if (IsBowMode()) {
    range = 2400.0f;
    IAbstractPlayer* player = IAbstractPlayer::Get();
    // Only the main instance has the player's status value added: with a value of 300 its bow
    // range is 2700 units, while other archers keep 2400.
    if (IsMainInstance() && player) range += float(player->GetStatus(34));
  }
  return m_GraphicThingInstance.IsInCollisionRange(other.m_GraphicThingInstance, range);
}

bool CInstanceBase::IsNearPosition(const Vector3& mapPoint) {
  const Vector3 own = GetPixelPosition();
  return std::hypot(own.x - mapPoint.x, own.y - mapPoint.y) <= 150.0f;
}

// ---- Skills and motions ----

bool CInstanceBase::UseSkill(float /*startOffset*/, uint32_t index, uint32_t loopCount, bool movable) {
  // Stun sets the pending death, so a stunned character is refused here as well as a dead or
  // knocked down one.
  if (IsDead() || m_GraphicThingInstance.IsDeathPending() || IsKnockDown()) return false;
  // A movable skill keeps the character walking, and starts it if needed. Any other skill ends the
  // walk first, so that the skill motion starts from standing.
  if (movable) {
    if (!m_GraphicThingInstance.IsMovingMotion()) StartMoving();
    m_isWalking = true;
  } else {
    if (m_GraphicThingInstance.IsMovingMotion() || m_isWalking) EndWalking(0.15f);
    m_isWalking = false;
  }
  // Turns the character towards the direction it is advancing in, in case its body has not
  // finished turning yet.
  const float direction = m_GraphicThingInstance.GetAdvancingRotation();
  m_GraphicThingInstance.BlendRotation(direction, 0.1f);
  const uint16_t motion = static_cast<uint16_t>(MOTION_SKILL + index);
  m_GraphicThingInstance.InterceptOnceMotion(motion, 0.1f, motion, 1.0f);
  m_GraphicThingInstance.NotifyUseSkill(index, loopCount);
  // A loop count of 0 leaves the actor's loop count untouched.
  if (loopCount) m_GraphicThingInstance.SetLoopCount(int32_t(loopCount));
  return true;
}

// Returns 0 outside an attacking motion, whatever other motion is playing.
uint32_t CInstanceBase::GetAttackingMotionIndex() const {
  return IsAttackingMotion() ? m_GraphicThingInstance.GetCurrentMotionIndex() : 0;
}

// ---- Each frame ----

bool CInstanceBase::CheckInstanceCollision() {
  if (!IsAttackingMotion()) return false;
  CPythonCharacterManager* manager = Manager();
  if (!manager) return false;

  std::vector<CInstanceBase*> candidates;
  // An enemy may attack only players and buildings, so the shorter list spares it the walk over
  // all instances.
  if (IsEnemy() && !IsMainInstance()) {
    candidates = manager->GetPCAndBuildingList();
  } else {
    for (const auto& [vid, other] : manager->GetLiveInstances()) candidates.push_back(other);
  }
  bool hit = false;
  for (CInstanceBase* other : candidates) {
    if (other == this || !IsAttackableInstance(*other)) continue;
    // One of the two standing in a safe area is enough to prevent the hit.
    if (IsInSafeArea() || other->IsInSafeArea()) continue;
    // The loop goes on after a hit, so one attack can strike several targets in the same frame.
    if (m_GraphicThingInstance.TestAndProcessHit(other->m_GraphicThingInstance)) hit = true;
  }
  return hit;
}

// Picks the doors out of the list for callers that have not gathered them already.
bool CInstanceBase::PushOutOverlapping(const std::vector<CInstanceBase*>& list) {
  std::vector<CInstanceBase*> doors;
  for (CInstanceBase* other : list)
    if (other->IsDoor()) doors.push_back(other);
  return PushOutOverlapping(list, doors);
}

// Handles this frame's movement, held in the actor's root offset. The main instance and attacking
// characters are pushed out of bodies and checked against the map; other players who walk or run
// are stopped by doors only, and the rest are left alone. A true result means the offset was
// reset.
bool CInstanceBase::PushOutOverlapping(const std::vector<CInstanceBase*>& list,
                                       const std::vector<CInstanceBase*>& doors) {
  CActorInstance& actor = m_GraphicThingInstance;
  ICharacterMap& map = ICharacterMap::Get();

  if (IsMainInstance() || actor.IsInAttackMotion()) {
    if (actor.IsSkipCollision()) return false;
    const bool skill = actor.IsSkillMotion();
    int resolved = 0;
    for (CInstanceBase* other : list) {
      if (other == this) continue;
      // During a skill motion the character passes through other bodies, but doors still hold it.
      if (skill && !other->IsDoor()) continue;
      if (!actor.TestBodyOverlap(other->m_GraphicThingInstance)) continue;
      // Only one body is resolved per call. A second overlap means the push led into someone else,
      // so the movement is given up instead of being pushed back and forth.
      if (resolved > 0) {
        actor.ResetRootOffset();
        return true;
      }
      actor.ResolveBodyCollision(other->m_GraphicThingInstance);
      if (actor.TestBodyOverlap(other->m_GraphicThingInstance)) {
        actor.ResetRootOffset();
        return true;
      }
      // The push has changed the course, so the walk is aimed again at its old destination.
      MoveToDestPosition(Vector3(GetWalkDestination()));
      ++resolved;
    }

    // Walk the offset from the start in steps of about 10 units; a blocked cell on the way cancels it.
    const Vector3 start = actor.GetPosition();
    const Vector3 offset = actor.GetRootOffset();
    const float length = std::sqrt(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    // A length of 25 gives 2 steps, tested at 0 and 12.5 units; the end point is tested after the
    // loop. Below 10 units there are no steps, so the division by steps is never reached with 0.
    const int steps = int(std::floor(length / 10.0f));
    for (int i = 0; i < steps; ++i) {
      const float t = float(i) / float(steps);
      const Vector3 p{start.x + offset.x * t, start.y + offset.y * t, start.z + offset.z * t};
      if (map.IsAttrOn(p.x, -p.y, 1)) {
        actor.ResetRootOffset();
        break;
      }
    }
    // The offset is read again because the loop may have reset it.
    const Vector3 end = start + actor.GetRootOffset();
    if (map.IsAttrOn(end.x, -end.y, 1)) {
      actor.ResetRootOffset();
      return true;
    }
    return false;
  }

  if (IsPC() && IsWalkOrRunMotion(actor.GetCurrentMotionIndex())) {
    for (CInstanceBase* other : doors) {
      if (other == this) continue;
      if (actor.TestBodyOverlap(other->m_GraphicThingInstance)) {
        actor.ResetRootOffset();
        return true;
      }
    }
  }
  return false;
}

// ---- Death, stun, revival ----

void CInstanceBase::Die() {
  // Only the rider link is cut. The mounted flag stays set, and Revive relies on it to put the
  // rider back.
  if (m_kHorse.mounted) m_GraphicThingInstance.SetRider(nullptr);
  // Asked before the affect flags are cleared further down.
  if (IsAffect(2)) AttachRegisteredEffect(EFFECT_SPAWN_DISAPPEAR);

  for (uint32_t& index : m_adwCRCAffectEffect) {
    if (index) m_GraphicThingInstance.DetachEffect(index);
    // Zeroing each index after detaching keeps a later pass from detaching the same effect again.
    index = 0;
  }
  if (IsStone() && m_dwStoneEffect) {
    m_GraphicThingInstance.DetachEffect(m_dwStoneEffect);
    m_dwStoneEffect = 0;
  }
  m_kAffectFlagContainer.Clear();
  m_GraphicThingInstance.NotifyClearAffects();

  DetachSelectEffect();
  DetachTargetEffect();
  m_GraphicThingInstance.Die();
}

void CInstanceBase::Revive() {
  m_isWalking = false;
  // Read before the actor is revived and set again afterwards, so the main character keeps that
  // role.
  const bool main = m_GraphicThingInstance.IsMainActor();
  m_GraphicThingInstance.Revive();
  if (main) m_GraphicThingInstance.SetMainActor();
  if (m_kHorse.mounted && m_kHorse.actor) m_GraphicThingInstance.SetRider(m_kHorse.actor);
}

// Marks the death as pending without killing the character; from then on UseSkill refuses.
void CInstanceBase::Stun() {
  StopWalking();
  m_GraphicThingInstance.SetDeathPending();
  AttachRegisteredEffect(EFFECT_STUN);
}

// ---- Marks and projectile targets ----

void CInstanceBase::OnTargeted() {
  // Dead characters get no mark, which matches Die removing the marks already attached.
  if (IsUntargetableDoor() || IsDead()) return;
  AttachEffect(EFFECT_TARGET);
}

void CInstanceBase::AttachSelectEffect() {
  if (IsUntargetableDoor() || IsDead()) return;
  AttachEffect(EFFECT_SELECT);
}

void CInstanceBase::SetFlyTargetInstance(CInstanceBase& other) {
  m_GraphicThingInstance.AddFlyTarget(CFlyTarget(&other.m_GraphicThingInstance));
}

void CInstanceBase::SetFlyTargetPosition(const Vector3& mapPoint) {
  // Map y runs opposite to the actor's world y, so a map point with y 500 is aimed at as -500.
  m_GraphicThingInstance.AddFlyTarget(CFlyTarget(Vector3{mapPoint.x, -mapPoint.y, mapPoint.z}));
}

void CInstanceBase::AddFlyTargetInstance(CInstanceBase& other) {
  m_GraphicThingInstance.SetFlyTarget(CFlyTarget(&other.m_GraphicThingInstance));
}

void CInstanceBase::ClearFlyTarget() { m_GraphicThingInstance.ClearFlyTargets(); }

bool CInstanceBase::HasFlyTarget() { return m_GraphicThingInstance.HasFlyTarget(); }

void CInstanceBase::Hide() {
  m_GraphicThingInstance.SetAlphaValue(0.0f);
  m_GraphicThingInstance.StartAlphaFade(0.0f, 0.1f);
}

void CInstanceBase::Show() {
  m_GraphicThingInstance.SetAlphaValue(1.0f);
  m_GraphicThingInstance.StartAlphaFade(1.0f, 0.1f);
}
