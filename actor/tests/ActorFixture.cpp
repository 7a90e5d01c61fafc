/*
 * Builds a small race from generated files and steps its actors under a test clock. The
 * constructor installs the renderer, the clock and the resource factories, MakeRace writes and
 * loads the scripts and models, and MakeActor dresses new actors in that race. It has to follow
 * MakeRace, as an actor made earlier gets no race. Frame moves the clock and runs one actor's
 * updates, and Advance repeats it. The remaining helpers swap motion data or reach into an actor's
 * members for tests that need a particular state.
 */
#include "actor/tests/ActorFixture.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <type_traits>

#include "actor/AttributeData.h"
#include "actor/ModelThing.h"
#include "actor/RaceDefinition.h"
#include "actor/RaceManager.h"
#include "core/Random.h"

namespace actor_test {

std::vector<std::string> CRecordingHandler::Names() const {
  std::vector<std::string> names;
  for (const SCall& call : calls) names.push_back(call.name);
  return names;
}

size_t CRecordingHandler::Count(const std::string& name) const {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const SCall& c) { return c.name == name; }));
}

namespace {

// Copies by range, so zero bytes inside a binary file do not cut it short.
std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Fixed notation with six decimals, so 0.8 is written as 0.800000 and no exponent gets into a
// script.
std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6f", value);
  return text;
}

}  // namespace

// The factories must be registered before a model or attribute file is asked for, since the
// extension picks the class and MakeRace casts the body to CGraphicThing.
CActorFixture::CActorFixture() {
  SetModelRenderer(&renderer);
  SetEffectClock(&clock);
  // A fixed seed makes random choices repeat from run to run.
  RandomSeed(1);
  files.manager->RegisterFactory("gr2", &CGraphicThing::Create);
  files.manager->RegisterFactory("mdatr", [](const char* path) -> CResource* { return new CAttributeData(path); });
  files.Add(std::string(kFolder) + "body.gr2", Bytes(model_fixture::CharacterFile()));
  races = std::make_unique<CRaceManager>();
}

// The races go first, while the renderer and clock are still set. The global pointers are then
// cleared, because they point at members of this fixture that are about to end.
CActorFixture::~CActorFixture() {
  races.reset();
  SetEffectClock(nullptr);
  SetModelRenderer(nullptr);
}

// Fills race and body for the other helpers. An ASSERT in here returns from this function alone,
// so after a failure the calling test runs on with whatever was set so far.
void CActorFixture::MakeRace(const std::vector<SMotionSpec>& motions) {
  races->CreateRace(kRace);
  ASSERT_TRUE(races->GetRaceDataPointer(kRace, &race));
  const std::string attributePath = std::string(kFolder) + "race.mdatr";
  // attributeFile has to be set before the call. When it is empty, neither the file nor the line
  // naming it in the race script is written.
  if (!attributeFile.empty()) files.Add(attributePath, Bytes(attributeFile));
  files.Add(std::string(kFolder) + "race.msm",
            (attributeFile.empty() ? std::string() : "AttributeFileName \"" + attributePath + "\"\n") +
            "BaseModelFileName \"" + std::string(kFolder) + "body.gr2\"\n"
            "Group ShapeData\n{\n    PathName \"" + kFolder + "\"\n    ShapeDataCount 1\n"
            "    Group ShapeData00\n    {\n        ShapeIndex 0\n        Model \"body.gr2\"\n    }\n}\n");
  ASSERT_TRUE(race->LoadRaceData((std::string(kFolder) + "race.msm").c_str()));

  std::map<std::pair<uint16_t, uint16_t>, int> variants;
  for (const SMotionSpec& spec : motions) {
    // Counts specs with the same mode and motion, starting at 0. Two entries for mode 1, motion 5
    // become m1_5_0 and m1_5_1, so the second does not overwrite the files of the first.
    const int variant = variants[{spec.mode, spec.motion}]++;
    const std::string stem = std::string(kFolder) + "m" + std::to_string(spec.mode) + "_" +
                             std::to_string(spec.motion) + "_" + std::to_string(variant);
    // The same duration goes into the model file and the script, so the two agree on the motion's
    // length.
    files.Add(stem + ".gr2", Bytes(model_fixture::CharacterMotionFile(90.0f, spec.duration)));
    files.Add(stem + ".msa", "MotionFileName \"" + stem + ".gr2\"\nMotionDuration " + Number(spec.duration) + "\n" +
                                 spec.script);
    race->RegisterMotionMode(spec.mode);
    ASSERT_NE(race->RegisterMotionData(spec.mode, spec.motion, (stem + ".msa").c_str(), spec.percentage), nullptr)
        << stem;
  }
  files.Settle();
  // The cast gives null if the resource is of another class, which the check below reports before
  // body is used.
  body = dynamic_cast<CGraphicThing*>(files.manager->GetResourcePointer((std::string(kFolder) + "body.gr2").c_str()));
  ASSERT_NE(body, nullptr);
  if (body->GetState() != CResource::STATE_EXIST) body->Load();
  if (!attributeFile.empty()) {
    CResource* attributes = files.manager->GetResourcePointer(attributePath.c_str());
    ASSERT_NE(attributes, nullptr);
    if (attributes->GetState() != CResource::STATE_EXIST) attributes->Load();
    ASSERT_EQ(attributes->GetState(), CResource::STATE_EXIST);
  }
}

void CActorFixture::MakeDefaultRace() {
  MakeRace({{MOTION_WAIT, 1.0f, ""},
            {MOTION_WALK, 0.8f, ""},
            {MOTION_RUN, 0.8f, ""},
            {MOTION_DAMAGE, 0.5f, ""},
            {MOTION_DAMAGE_FLYING, 0.6f, ""},
            {MOTION_STAND_UP, 0.5f, ""},
            {MOTION_DEAD, 0.7f, ""},
            {MOTION_NORMAL_ATTACK, 1.0f, ""}});
}

// Gives the new data to each variant of the motion, so it does not matter which one an actor
// picks. Without a race the first check fails before the pointer is followed.
void CActorFixture::ReplaceMotionFile(uint16_t motion, const std::vector<uint8_t>& file, uint16_t mode) {
  const std::vector<CRaceData::SMotion>* variants = nullptr;
  ASSERT_TRUE(race && race->GetMotionVectorPointer(mode, motion, &variants));
  for (const CRaceData::SMotion& variant : *variants) {
    auto* thing = dynamic_cast<CGraphicThing*>(variant.pMotion);
    ASSERT_NE(thing, nullptr);
    thing->Unload();
    ASSERT_TRUE(thing->LoadFromMemory(static_cast<uint32_t>(file.size()), file.data()));
    // A resource manager that reads the race afresh finds the new motion too.
    files.Add(thing->GetFileNameString(), Bytes(file));
  }
}

// Reports name, offset, size and alignment of the listed members, measured on a real actor by the
// distance of each member from the object's start. Member values are not read, just their
// addresses.
std::vector<CActorFixture::SField> CActorFixture::FramePassFields(const CActorInstance& actor) {
  const auto at = [&actor](const char* name, const auto& member) {
    return SField{name,
                  size_t(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&actor)),
                  sizeof(member), alignof(std::remove_reference_t<decltype(member)>)};
  };
// Name and member come from one argument, so a label cannot drift away from the field it
// describes.
#define QV_FIELD(member) at(#member, actor.member)
  return {QV_FIELD(m_eActorType), QV_FIELD(m_dwcurComboIndex), QV_FIELD(m_pkCurRaceMotionData),
          QV_FIELD(m_pkTree), QV_FIELD(m_isPreInput), QV_FIELD(m_isNextPreInput), QV_FIELD(m_fcurRotation),
          QV_FIELD(m_rotEnd), QV_FIELD(m_fPitch), QV_FIELD(m_fRoll), QV_FIELD(m_rotBegin),
          QV_FIELD(m_rotEndTime), QV_FIELD(m_MotionDeque), QV_FIELD(m_kCurMotNode),
          // Both.
          QV_FIELD(m_pkHorse), QV_FIELD(m_isDead), QV_FIELD(m_mayBePushed),
          QV_FIELD(m_defendingSpheresSettled), QV_FIELD(m_x3RootOffset), QV_FIELD(m_fAdvancingRotation),
          QV_FIELD(m_BodyPointInstanceList),
          // The transform.
          QV_FIELD(m_x3Position), QV_FIELD(m_isDeathPending), QV_FIELD(m_pkEventHandler),
          QV_FIELD(m_pAttributeInstance), QV_FIELD(m_AttachingEffectList), QV_FIELD(m_dwShakeEndTime),
          QV_FIELD(m_isAlphaFading), QV_FIELD(m_bNeedUpdateCollision), QV_FIELD(m_canSkipCollision),
          QV_FIELD(m_bEffectInitialized)};
#undef QV_FIELD
}

// Without a race made before, Dress does nothing and the caller gets a bare actor.
std::unique_ptr<CActorInstance> CActorFixture::MakeActor(uint32_t actorType) {
  auto actor = std::make_unique<CActorInstance>();
  actor->SetActorType(actorType);
  Dress(*actor);
  return actor;
}

void CActorFixture::Dress(CActorInstance& actor) {
  if (!race) return;
  ASSERT_TRUE(actor.SetRace(kRace));
  actor.SetShape(0);
}

namespace {

// Position and last position are equal, so the sphere counts as being at rest.
CActorInstance::SSphereSet OneSphere(const Vector3& centre, float radius) {
  CActorInstance::SSphereSet set;
  SMovingSphere sphere;
  sphere.position = sphere.lastPosition = centre;
  sphere.radius = radius;
  set.spheres.push_back(sphere);
  return set;
}

}  // namespace

void CActorFixture::AddDefendingSphere(CActorInstance& actor, const Vector3& centre, float radius) {
  actor.m_DefendingPointInstanceList.push_back(OneSphere(centre, radius));
}

void CActorFixture::AddBodySphere(CActorInstance& actor, const Vector3& centre, float radius) {
  actor.m_BodyPointInstanceList.push_back(OneSphere(centre, radius));
}

// The current position is the end point and the last position the start, so the sphere appears to
// have moved from one to the other in the latest frame.
void CActorFixture::AddMovingBodySphere(CActorInstance& actor, const Vector3& from, const Vector3& to,
                                        float radius) {
  CActorInstance::SSphereSet set = OneSphere(to, radius);
  set.spheres.front().lastPosition = from;
  actor.m_BodyPointInstanceList.push_back(set);
}

// The clock goes first, so the updates see the new time. Posing the bones and updating the effect
// manager are left to the test.
void CActorFixture::Frame(CActorInstance& actor, float seconds, bool playerCharacter) {
  clock.Step(seconds);
  actor.UpdatePhysics();
  actor.UpdateMotion(playerCharacter);
  actor.UpdateFrame();
}

void CActorFixture::Advance(CActorInstance& actor, float seconds, float step, bool playerCharacter) {
  // Rounds to the nearest whole number of frames. With steps of 1/60, 0.05 seconds gives 3 even if
  // the division falls just below it, while plain truncation would then run 2. Less than half a
  // step runs none.
  const int frames = static_cast<int>(seconds / step + 0.5f);
  for (int i = 0; i < frames; ++i) Frame(actor, step, playerCharacter);
}

}  // namespace actor_test
