#pragma once
// Actors for the tests: a race made in memory (a body with named bones and motions of chosen lengths,
// written by the model fixture), actors dressed with it, and one clock that every actor and effect reads,
// moved only by the test.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/MotionConstants.h"
#include "actor/tests/RaceFixtures.h"
#include "actor/tests/fixture/ModelFixture.h"
#include "effect/EffectServices.h"

class CRaceManager;

namespace actor_test {

// Frames of 1/64 s add up exactly in single precision, so motion times in the tests fall on frames.
inline constexpr float kStep = 1.0f / 64.0f;

// Frame steps, frame-clock milliseconds and program-clock seconds, as the test sets them.
class CTestClock : public IEffectClock {
 public:
  uint32_t GetCurrentMSec() override { return msec; }
  float GetClampedDeltaSec() override { return ClampEffectStep(delta); }
  float GetNowSec() override { return nowSec; }
  // One frame of the given length: the step the next updates see, and the program clock moved by it. The
  // frame clock moves by the same, or by its fixed step when one is set, as the game's does however long
  // its frames take.
  void Step(float seconds) {
    delta = seconds;
    nowSec += seconds;
    msec += fixedStepMSec ? fixedStepMSec : static_cast<uint32_t>(seconds * 1000.0f + 0.5f);
  }

  uint32_t msec = 10000;
  float nowSec = 10.0f;
  float delta = 0.0f;
  uint32_t fixedStepMSec = 0;
};

// Records every notification an actor sends its owner, by name.
class CRecordingHandler : public CActorInstance::IEventHandler {
 public:
  struct SCall {
    std::string name;
    CActorInstance::SState state;
    uint32_t value = 0;
  };
  void OnPositionSync(const CActorInstance::SState& s) override { calls.push_back({"PositionSync", s}); }
  void OnMovingCheck(const CActorInstance::SState& s) override { calls.push_back({"MovingCheck", s}); }
  void OnMoveBegin(const CActorInstance::SState& s) override { calls.push_back({"MoveBegin", s}); }
  void OnMoveImmediate(const CActorInstance::SState& s) override { calls.push_back({"MoveImmediate", s}); }
  void OnWaitBegin(const CActorInstance::SState& s) override { calls.push_back({"WaitBegin", s}); }
  void OnHalt(const CActorInstance::SState& s) override { calls.push_back({"Halt", s}); }
  void OnAffectSet(const CActorInstance::SState& s, uint32_t a) override { calls.push_back({"AffectSet", s, a}); }
  void OnAffectReset(const CActorInstance::SState& s, uint32_t a) override { calls.push_back({"AffectReset", s, a}); }
  void OnAffectsCleared(const CActorInstance::SState& s) override { calls.push_back({"AffectsCleared", s}); }
  void OnAttackBegin(const CActorInstance::SState& s, uint16_t m) override { calls.push_back({"AttackBegin", s, m}); }
  void OnSkillUse(const CActorInstance::SState& s, uint32_t m, uint32_t) override { calls.push_back({"SkillUse", s, m}); }
  void OnHitTarget(const CActorInstance::SState& s, uint32_t k, CActorInstance*, uint32_t) override {
    calls.push_back({"HitTarget", s, k});
  }
  void OnStopWalking(const CActorInstance::SState& s) override { calls.push_back({"StopWalking", s}); }

  // The names of the calls so far, in order.
  std::vector<std::string> Names() const;
  size_t Count(const std::string& name) const;

  std::vector<SCall> calls;
};

// One motion of the test race: its animation is the model fixture's spine turn over `duration` seconds;
// `script` is appended to its motion script (loop data, events, ...).
struct SMotionSpec {
  SMotionSpec(uint16_t motion_, float duration_, std::string script_ = {}, uint8_t percentage_ = 100,
              uint16_t mode_ = MOTION_MODE_GENERAL)
      : motion(motion_), duration(duration_), script(std::move(script_)), percentage(percentage_), mode(mode_) {}

  uint16_t motion = MOTION_WAIT;
  float duration = 1.0f;
  std::string script;
  uint8_t percentage = 100;
  uint16_t mode = MOTION_MODE_GENERAL;
};

class CActorFixture {
 public:
  static constexpr uint32_t kRace = 20100;
  static constexpr const char* kFolder = "d:/drel work/npc/test_actor/";

  CActorFixture();
  ~CActorFixture();

  // The race every actor made afterwards gets. Motions of one (mode, index) in the order given are its
  // variants. Loads the race, its model and its motions.
  void MakeRace(const std::vector<SMotionSpec>& motions);
  // The usual race: wait (1 s), walk and run (0.8 s), damage (0.5 s), flying damage (0.6 s), stand-up
  // (0.5 s), dead (0.7 s), normal attack (1 s).
  void MakeDefaultRace();

  // Every variant of the motion plays the given animation file from now on (actors dressed afterwards).
  void ReplaceMotionFile(uint16_t motion, const std::vector<uint8_t>& file, uint16_t mode = MOTION_MODE_GENERAL);

  // An actor of the race, dressed in its shape 0.
  std::unique_ptr<CActorInstance> MakeActor(uint32_t actorType = CActorInstance::INSTANCE_TYPE_PLAYER);
  // Gives an existing actor the race as above.
  void Dress(CActorInstance& actor);

  // One frame: the clock steps by `seconds`, then the actor runs the character layer's per-frame order.
  void Frame(CActorInstance& actor, float seconds, bool playerCharacter = true);
  // Frames of `step` seconds until `seconds` have passed.
  void Advance(CActorInstance& actor, float seconds, float step = 1.0f / 60.0f, bool playerCharacter = true);

  // Links the rider to the mount that carries it, as the movement layer does.
  static void Mount(CActorInstance& rider, CActorInstance* mount) { rider.m_pkHorse = mount; }
  // Gives the actor one defending sphere (world centre and radius), as its parts would.
  static void AddDefendingSphere(CActorInstance& actor, const Vector3& centre, float radius);
  // Gives the actor one body sphere (world centre and radius).
  static void AddBodySphere(CActorInstance& actor, const Vector3& centre, float radius);
  // Gives the actor one body sphere that moved from `from` to `to` this frame.
  static void AddMovingBodySphere(CActorInstance& actor, const Vector3& from, const Vector3& to,
                                  float radius);
  static Vector3& RootOffset(CActorInstance& actor) { return actor.m_x3RootOffset; }
  // The race number the actor reports, its race data unchanged.
  static void SetRaceIndex(CActorInstance& actor, uint32_t race) { actor.m_eRace = race; }
  static Vector3& Position(CActorInstance& actor) { return actor.m_x3Position; }
  static void SetRotation(CActorInstance& actor, float current, float advancing) {
    actor.m_fcurRotation = current;
    actor.m_fAdvancingRotation = advancing;
  }
  static void SetDestination(CActorInstance& actor, const Vector3& mapPoint) { actor.m_kPPosDst = mapPoint; }
  static void SetWeaponTraces(CActorInstance& actor, std::vector<CWeaponTrace*> traces) {
    actor.m_WeaponTraceVector = std::move(traces);
  }
  // A member of the actor as it lies in the object.
  struct SField {
    const char* name;
    size_t offset, size, alignment;
  };
  // The fields a crowd's frame reads of every actor, in the order they are declared: what only the update
  // reads, what both the update and the transform read, what only the transform reads.
  static std::vector<SField> FramePassFields(const CActorInstance& actor);
  static CFlyTarget& FlyTarget(CActorInstance& actor) { return actor.m_kFlyTarget; }
  static std::deque<CFlyTarget>& FlyTargetQueue(CActorInstance& actor) { return actor.m_kQue_kFlyTarget; }

  static uint32_t Key(uint16_t motion, uint8_t variant = 0, uint16_t mode = MOTION_MODE_GENERAL) {
    return uint32_t(uint8_t(mode)) << 24 | uint32_t(motion) << 8 | variant;
  }

  // An attribute file (".mdatr") the race names when MakeRace runs; none when empty.
  std::vector<uint8_t> attributeFile;

  CRaceFiles files;
  model_fixture::CCpuMeshRenderer renderer;
  CTestClock clock;
  std::unique_ptr<CRaceManager> races;
  CRaceData* race = nullptr;
  CGraphicThing* body = nullptr;
};

// The folder of the test race, as a string to build file names from.
inline const std::string kDir = CActorFixture::kFolder;

}  // namespace actor_test
