#include "tools/modelwriter/SampleFigures.h"

#include <array>
#include <map>

#include "actor/tests/fixture/ModelFixture.h"

namespace sample_figures {

namespace {

using model_fixture::CModelFileBuilder;
using model_fixture::EVertexKind;
using model_fixture::SMesh;
using model_fixture::STrack;
using model_fixture::SVertex;

using Axis = std::array<float, 3>;
constexpr Axis kAcross = {1.0f, 0.0f, 0.0f};  // limbs swing forwards and backwards about it
constexpr Axis kAlong = {0.0f, 1.0f, 0.0f};   // a body rolls onto its side about it
constexpr Axis kUp = {0.0f, 0.0f, 1.0f};      // a body turns about it

// A bone of a skeleton: its name, its parent (-1: none) and where it stands from its parent.
struct SBone {
  const char* name;
  int32_t parent;
  float x, y, z;
};

// A box of the body from (x0, y0, z0) to (x1, y1, z1), moved wholly by one bone, coloured by one row of
// the texture.
struct SBox {
  float x0, y0, z0, x1, y1, z1;
  uint8_t bone;
  int row;
};

constexpr int kTextureRows = 4;

// The six faces of a box, each seen from outside with its corners bottom-left, bottom-right, top-left and
// top-right, all skinned to the box's bone.
void AddBox(SMesh& mesh, const SBox& box) {
  const float v = (float(box.row) + 0.5f) / float(kTextureRows);
  const float x[2] = {box.x0, box.x1}, y[2] = {box.y0, box.y1}, z[2] = {box.z0, box.z1};
  struct SFace {
    int corners[4][3];  // indices into x, y, z
    float normal[3];
  };
  static constexpr SFace kFaces[] = {
      {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {0, -1, 0}},  // front (-y)
      {{{1, 0, 0}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}}, {1, 0, 0}},   // right (+x)
      {{{1, 1, 0}, {0, 1, 0}, {1, 1, 1}, {0, 1, 1}}, {0, 1, 0}},   // back (+y)
      {{{0, 1, 0}, {0, 0, 0}, {0, 1, 1}, {0, 0, 1}}, {-1, 0, 0}},  // left (-x)
      {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {0, 0, 1}},   // top
      {{{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 0, -1}},  // bottom
  };
  for (const SFace& face : kFaces) {
    const uint32_t base = static_cast<uint32_t>(mesh.vertices.size());
    for (int k = 0; k < 4; ++k) {
      SVertex vertex;
      vertex.position[0] = x[face.corners[k][0]];
      vertex.position[1] = y[face.corners[k][1]];
      vertex.position[2] = z[face.corners[k][2]];
      for (int a = 0; a < 3; ++a) vertex.normal[a] = face.normal[a];
      vertex.uv[0] = (k & 1) ? 0.9f : 0.1f;
      vertex.uv[1] = v;
      vertex.bones[0] = box.bone;
      vertex.weights[0] = 255;
      mesh.vertices.push_back(vertex);
    }
    mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base + 2, base + 1, base + 3});
  }
}

void AddSkeleton(CModelFileBuilder& builder, const std::vector<SBone>& bones) {
  for (const SBone& bone : bones) builder.AddBone(bone.name, bone.parent, bone.x, bone.y, bone.z);
}

std::vector<uint8_t> BodyFile(const char* model, const char* texture, const std::vector<SBone>& bones,
                              const std::vector<SBox>& boxes) {
  CModelFileBuilder builder;
  AddSkeleton(builder, bones);
  const int32_t material = builder.AddMaterial({model, texture, "", -1, {}});
  SMesh body;
  body.name = "body";
  body.kind = EVertexKind::Skinned;
  for (const SBone& bone : bones) body.boneNames.push_back(bone.name);
  body.materials = {material};
  for (const SBox& box : boxes) AddBox(body, box);
  builder.AddModel(model, {builder.AddMesh(body)});
  return builder.Write();
}

// The keys of one bone's turn: (time, degrees) pairs about one axis.
struct SKeys {
  Axis axis;
  std::vector<std::pair<float, float>> keys;
};

// A motion of `duration` seconds: every bone keeps its rest place and turns as its keys say (not at all
// without keys); with a stride the root moves that far along -y, the motion's own movement.
std::vector<uint8_t> MotionFile(const char* model, const std::vector<SBone>& bones, float duration,
                                const std::map<std::string, SKeys>& turns, float stride = 0.0f,
                                float rootLift = 0.0f) {
  CModelFileBuilder builder;
  AddSkeleton(builder, bones);
  std::vector<STrack> tracks;
  for (const SBone& bone : bones) {
    STrack track;
    track.bone = bone.name;
    const auto found = turns.find(bone.name);
    if (found != turns.end()) {
      track.axis = found->second.axis;
      for (const auto& [time, angle] : found->second.keys) {
        track.times.push_back(time);
        track.angles.push_back(angle);
      }
    } else {
      track.times = {0.0f, duration};
      track.angles = {0.0f, 0.0f};
    }
    if (bone.parent < 0 && (stride != 0.0f || rootLift != 0.0f)) {
      // The root's place follows its keys' times: from its rest place to the end of the stride or lift.
      const float first = track.times.front(), last = track.times.back();
      for (float time : track.times) {
        const float share = last > first ? (time - first) / (last - first) : 1.0f;
        track.positions.push_back({0.0f, -stride * share, rootLift * share});
      }
    }
    tracks.push_back(track);
  }
  builder.AddAnimation(model, duration, tracks, stride != 0.0f);
  return builder.Write();
}

const std::vector<SBone>& FigureBones() {
  static const std::vector<SBone> bones = {
      {"Bip01", -1, 0, 0, 0},           {"Bip01 Spine", 0, 0, 0, 95},     {"Bip01 Spine2", 1, 0, 0, 45},
      {"Bip01 Head", 2, 0, 0, 32},      {"Bip01 L UpperArm", 2, -27, 0, 26}, {"Bip01 R UpperArm", 2, 27, 0, 26},
      {"Bip01 R Hand", 5, 0, 0, -62},   {"Bip01 L Thigh", 1, -11, 0, -3}, {"Bip01 R Thigh", 1, 11, 0, -3}};
  return bones;
}

const std::vector<SBone>& WolfBones() {
  static const std::vector<SBone> bones = {
      {"Bip01", -1, 0, 0, 0},          {"Bip01 Spine", 0, 0, 0, 46},      {"Bip01 Head", 1, 0, -34, 8},
      {"Bip01 L Thigh", 1, -10, -24, -4}, {"Bip01 R Thigh", 1, 10, -24, -4}, {"Bip01 L Calf", 1, -10, 24, -4},
      {"Bip01 R Calf", 1, 10, 24, -4}, {"Bip01 Tail", 1, 0, 32, 6}};
  return bones;
}

// Texture rows of the figure: skin, tunic, sleeves, trousers; of the wolf: coat, head, legs, tail.
enum { kSkin = 0, kTunic = 1, kSleeve = 2, kTrousers = 3 };
enum { kCoat = 0, kMuzzle = 1, kPaws = 2, kBrush = 3 };

}  // namespace

std::vector<uint8_t> FigureFile(int32_t detail) {
  std::vector<SBox> boxes = {
      {-19, -8, 0, -4, 8, 92, 7, kTrousers},  {4, -8, 0, 19, 8, 92, 8, kTrousers},
      {-20, -11, 88, 20, 11, 118, 1, kTunic}, {-22, -12, 118, 22, 12, 168, 2, kTunic},
      {-5, -5, 166, 5, 5, 173, 3, kSkin},     {-12, -13, 172, 12, 12, 200, 3, kSkin},
      {-34, -6, 102, -22, 6, 168, 4, kSleeve}, {22, -6, 102, 34, 6, 168, 5, kSleeve},
      {-33, -5, 92, -23, 5, 103, 4, kSkin},   {23, -5, 92, 33, 5, 103, 6, kSkin}};
  // The finer level of detail has a nose that shows which way the figure faces.
  if (detail > 1) boxes.push_back({-3, -17, 182, 3, -12, 190, 3, kSkin});
  return BodyFile(model_fixture::kCharacterModel, "figure.png", FigureBones(), boxes);
}

std::vector<uint8_t> WolfFile() {
  const std::vector<SBox> boxes = {
      {-12, -32, 34, 12, 34, 58, 1, kCoat},   {-10, -52, 44, 10, -30, 68, 2, kCoat},
      {-6, -68, 44, 6, -52, 56, 2, kMuzzle},  {-9, -46, 66, -3, -40, 76, 2, kMuzzle},
      {3, -46, 66, 9, -40, 76, 2, kMuzzle},   {-14, -28, 0, -6, -20, 44, 3, kPaws},
      {6, -28, 0, 14, -20, 44, 4, kPaws},     {-14, 20, 0, -6, 28, 44, 5, kPaws},
      {6, 20, 0, 14, 28, 44, 6, kPaws},       {-3, 32, 46, 3, 64, 54, 7, kBrush}};
  return BodyFile("wolf", "wolf.png", WolfBones(), boxes);
}

std::vector<uint8_t> FigureMotionFile(EMotion motion, float stride) {
  const char* model = model_fixture::kCharacterModel;
  const std::vector<SBone>& bones = FigureBones();
  switch (motion) {
    case EMotion::Wait:
      return MotionFile(model, bones, 2.0f,
                        {{"Bip01 L UpperArm", {kAcross, {{0, 0}, {1, 4}, {2, 0}}}},
                         {"Bip01 R UpperArm", {kAcross, {{0, 0}, {1, -4}, {2, 0}}}},
                         {"Bip01 Spine2", {kAcross, {{0, 0}, {1, 2}, {2, 0}}}},
                         {"Bip01 Head", {kUp, {{0, 0}, {0.5f, 6}, {1.5f, -6}, {2, 0}}}}});
    case EMotion::Walk:
      return MotionFile(model, bones, 1.0f,
                        {{"Bip01 L Thigh", {kAcross, {{0, 0}, {0.25f, 28}, {0.5f, 0}, {0.75f, -28}, {1, 0}}}},
                         {"Bip01 R Thigh", {kAcross, {{0, 0}, {0.25f, -28}, {0.5f, 0}, {0.75f, 28}, {1, 0}}}},
                         {"Bip01 L UpperArm", {kAcross, {{0, 0}, {0.25f, -22}, {0.5f, 0}, {0.75f, 22}, {1, 0}}}},
                         {"Bip01 R UpperArm", {kAcross, {{0, 0}, {0.25f, 22}, {0.5f, 0}, {0.75f, -22}, {1, 0}}}},
                         {"Bip01 Spine", {kUp, {{0, 0}, {0.25f, 4}, {0.5f, 0}, {0.75f, -4}, {1, 0}}}}},
                        stride);
    case EMotion::Attack:
      // The right arm swings up and forward, then strikes down across; the body turns into the blow.
      return MotionFile(model, bones, 1.0f,
                        {{"Bip01 R UpperArm", {kAcross, {{0, 0}, {0.3f, -150}, {0.5f, -50}, {0.7f, -30}, {1, 0}}}},
                         {"Bip01 L UpperArm", {kAcross, {{0, 0}, {0.4f, 25}, {1, 0}}}},
                         {"Bip01 Spine2", {kUp, {{0, 0}, {0.3f, 20}, {0.5f, -15}, {1, 0}}}},
                         {"Bip01 R Thigh", {kAcross, {{0, 0}, {0.4f, -20}, {1, 0}}}}});
    case EMotion::Damage:
      return MotionFile(model, bones, 0.5f,
                        {{"Bip01 Spine2", {kAcross, {{0, 0}, {0.15f, 16}, {0.5f, 0}}}},
                         {"Bip01 Head", {kAcross, {{0, 0}, {0.15f, 14}, {0.5f, 0}}}},
                         {"Bip01 L UpperArm", {kAcross, {{0, 0}, {0.15f, -30}, {0.5f, 0}}}},
                         {"Bip01 R UpperArm", {kAcross, {{0, 0}, {0.15f, -30}, {0.5f, 0}}}}});
    case EMotion::Dead:
      // It falls forward and lies on the ground, its arms thrown out.
      return MotionFile(model, bones, 1.0f,
                        {{"Bip01", {kAcross, {{0, 0}, {0.6f, 80}, {1, 90}}}},
                         {"Bip01 L UpperArm", {kAcross, {{0, 0}, {0.6f, -120}, {1, -150}}}},
                         {"Bip01 R UpperArm", {kAcross, {{0, 0}, {0.6f, -100}, {1, -140}}}}},
                        0.0f, 12.0f);
    case EMotion::Turn:
      return MotionFile(model, bones, 1.0f, {{"Bip01 Spine", {kUp, {{0, 0}, {1, 30}}}}});
  }
  return {};
}

std::vector<uint8_t> WolfMotionFile(EMotion motion, float stride) {
  const std::vector<SBone>& bones = WolfBones();
  switch (motion) {
    case EMotion::Wait:
      return MotionFile("wolf", bones, 2.0f,
                        {{"Bip01 Tail", {kUp, {{0, 0}, {0.5f, 18}, {1, 0}, {1.5f, -18}, {2, 0}}}},
                         {"Bip01 Head", {kAcross, {{0, 0}, {1, -6}, {2, 0}}}}});
    case EMotion::Walk:
      // The legs move in diagonal pairs.
      return MotionFile("wolf", bones, 1.0f,
                        {{"Bip01 L Thigh", {kAcross, {{0, 0}, {0.25f, 24}, {0.5f, 0}, {0.75f, -24}, {1, 0}}}},
                         {"Bip01 R Calf", {kAcross, {{0, 0}, {0.25f, 24}, {0.5f, 0}, {0.75f, -24}, {1, 0}}}},
                         {"Bip01 R Thigh", {kAcross, {{0, 0}, {0.25f, -24}, {0.5f, 0}, {0.75f, 24}, {1, 0}}}},
                         {"Bip01 L Calf", {kAcross, {{0, 0}, {0.25f, -24}, {0.5f, 0}, {0.75f, 24}, {1, 0}}}},
                         {"Bip01 Tail", {kUp, {{0, 0}, {0.5f, 12}, {1, 0}}}}},
                        stride);
    case EMotion::Attack:
      // It rears, then lunges with its jaws.
      return MotionFile("wolf", bones, 1.0f,
                        {{"Bip01 Spine", {kAcross, {{0, 0}, {0.3f, 14}, {0.5f, -12}, {1, 0}}}},
                         {"Bip01 Head", {kAcross, {{0, 0}, {0.3f, -20}, {0.5f, 25}, {1, 0}}}},
                         {"Bip01 L Thigh", {kAcross, {{0, 0}, {0.3f, -30}, {0.5f, 10}, {1, 0}}}},
                         {"Bip01 R Thigh", {kAcross, {{0, 0}, {0.3f, -30}, {0.5f, 10}, {1, 0}}}}});
    case EMotion::Damage:
      return MotionFile("wolf", bones, 0.5f,
                        {{"Bip01 Spine", {kUp, {{0, 0}, {0.15f, 14}, {0.5f, 0}}}},
                         {"Bip01 Head", {kAcross, {{0, 0}, {0.15f, -18}, {0.5f, 0}}}}});
    case EMotion::Dead:
      // It rolls onto its side and lies still.
      return MotionFile("wolf", bones, 1.0f,
                        {{"Bip01", {kAlong, {{0, 0}, {0.6f, 80}, {1, 90}}}},
                         {"Bip01 Head", {kAcross, {{0, 0}, {1, 20}}}},
                         {"Bip01 Tail", {kUp, {{0, 0}, {1, 0}}}}},
                        0.0f, 12.0f);
    case EMotion::Turn:
      return MotionFile("wolf", bones, 1.0f, {{"Bip01 Spine", {kUp, {{0, 0}, {1, 20}}}}});
  }
  return {};
}

}  // namespace sample_figures
