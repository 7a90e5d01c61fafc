#pragma once
// A few actors of one race sharing a clock, each with a body sphere and a defending sphere from the race's
// own collision data, driven frame by frame in the character layer's order: physics, rotation, combo,
// root movement, body spheres, motion, the hit tests of every attacking actor against the others, then
// the frame update.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "actor/ActorInstance.h"
#include "actor/RaceDefinition.h"
#include "actor/tests/ActorFixture.h"

namespace actor_test {

class CActorArena : public CActorFixture {
 public:
  // Both spheres stand 60 units up the body: the body sphere 30 across the ground, the defending one 40.
  static constexpr float kSphereHeight = 60.0f;
  static constexpr float kBodyRadius = 30.0f;
  static constexpr float kDefendingRadius = 40.0f;

  // Spheres of the race, read from a race script as the race's own; the race must be made.
  void AddRaceSpheres() {
    auto sphere = [](int index, int type, float radius) {
      return "    Group AttachingData0" + std::to_string(index) +
             "\n    {\n"
             "        AttachingDataType 1\n        IsAttaching 0\n        AttachingModelIndex 0\n"
             "        AttachingBoneName \"\"\n        CollisionType " +
             std::to_string(type) +
             "\n        SphereDataCount 1\n"
             "        Group SphereData00\n        {\n            Radius " +
             std::to_string(radius) + "\n            Position 0.0 0.0 60.0\n        }\n    }\n";
    };
    const std::string path = std::string(kFolder) + "spheres.msm";
    files.Add(path, "Group AttachingData\n{\n    AttachingDataCount 2\n" + sphere(0, 1, kBodyRadius) +
                        sphere(1, 3, kDefendingRadius) + "}\n");
    ASSERT_TRUE(race->LoadRaceData(path.c_str()));
  }

  // An actor of the race at a world point, facing the rotation, waiting, its spheres in place.
  std::unique_ptr<CActorInstance> Place(const Vector3& position, float rotation = 0.0f,
                                        uint32_t actorType = CActorInstance::INSTANCE_TYPE_ENEMY) {
    auto actor = MakeActor(actorType);
    actor->SetEventHandler(&handlers.emplace_back());
    actor->RefreshActorInstance();
    actor->SetPosition(position);
    actor->SetRotation(rotation);
    actor->SetLoopMotion(MOTION_WAIT, 0.0f);
    // Two frames, so that the defending spheres no longer sweep from where they were made.
    clock.Step(0.0f);
    actor->UpdateFrame();
    actor->UpdateFrame();
    actor->UpdateAdvancingPointInstance();
    return actor;
  }
  CRecordingHandler& HandlerOf(CActorInstance& actor) {
    return *static_cast<CRecordingHandler*>(actor.GetEventHandler());
  }

  // One frame of every actor given.
  void Tick(const std::vector<CActorInstance*>& actors, float seconds = 1.0f / 60.0f) {
    clock.Step(seconds);
    for (CActorInstance* actor : actors) {
      actor->UpdatePhysics();
      actor->UpdateRotation();
      actor->UpdateCombo();
      actor->AccumulateMotionMovement();
      actor->UpdateAdvancingPointInstance();
      actor->UpdateMotion(true);
    }
    for (CActorInstance* attacker : actors) {
      if (!attacker->IsAttacking()) continue;
      for (CActorInstance* victim : actors)
        if (victim != attacker) attacker->TestAndProcessHit(*victim);
    }
    for (CActorInstance* actor : actors) actor->UpdateFrame();
  }
  void RunFor(const std::vector<CActorInstance*>& actors, float seconds, float step = 1.0f / 60.0f) {
    const int frames = static_cast<int>(seconds / step + 0.5f);
    for (int i = 0; i < frames; ++i) Tick(actors, step);
  }
  // Frames until the actor's playing motion has run `elapsed` seconds.
  void RunUntilElapsed(const std::vector<CActorInstance*>& actors, CActorInstance& actor, float elapsed) {
    for (int i = 0; i < 600 && actor.GetMotionElapsed() < elapsed; ++i) Tick(actors);
  }

  std::list<CRecordingHandler> handlers;
};

}  // namespace actor_test
