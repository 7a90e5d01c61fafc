// Mirroring poses through a plane and retargeting between skeletons with different rest poses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/Mirror.h"
#include "animation/WorldPose.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

struct alignas(16) matrix {
  float M[16];
};

granny_transform Make(float x, float y, float z, const float* axis, float angle, float scale = 1.0f) {
  granny_transform t;
  MakeIdentityTransform(&t);
  t.Position[0] = x, t.Position[1] = y, t.Position[2] = z;
  float s = std::sin(angle / 2);
  for (int i = 0; i < 3; ++i) t.Orientation[i] = axis[i] * s;
  t.Orientation[3] = std::cos(angle / 2);
  t.ScaleShear[0][0] = scale;
  t.ScaleShear[1][1] = 1.0f / scale;
  RecomputeTransformFlags(&t);
  return t;
}

// Object-space matrices of parent-relative transforms.
std::vector<matrix> ObjectMatrices(const std::vector<granny_transform>& local, const std::vector<int32_t>& parents) {
  const matrix identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  std::vector<matrix> out(local.size());
  for (size_t i = 0; i < local.size(); ++i)
    ComposeBoneMatrix(local[i], parents[i] < 0 ? identity.M : out[parents[i]].M, out[i].M);
  return out;
}

// The matrix seen through the mirror of an axis: reflected on both sides.
matrix Reflected(const matrix& m, int32_t axis) {
  float d[4] = {1, 1, 1, 1};
  d[axis] = -1;
  matrix r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) r.M[row * 4 + col] = d[row] * m.M[row * 4 + col] * d[col];
  return r;
}

void ExpectNear(const matrix& a, const matrix& b, const char* what, int32_t bone) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.M[i], b.M[i], 2e-4f) << what << " bone " << bone << " element " << i;
}

// Root, spine, and a left and a right arm hanging from the spine; the arms are each other's mirror.
struct rig {
  std::vector<int32_t> Parents{-1, 0, 1, 1};
  std::vector<granny_transform> Local;
  granny_mirror_specification* Mirror;
  explicit rig(int32_t axis) : Mirror(GrannyCreateMirrorSpecification(4, axis)) {
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    Local = {Make(0.5f, 1.0f, -0.25f, y, 0.6f), Make(0, 1, 0, x, 0.3f, 1.5f), Make(0.4f, 0.2f, 0.1f, z, 1.1f),
             Make(-0.3f, 0.1f, 0.2f, x, -0.7f)};
    Mirror->MirrorBones[2] = 3;
    Mirror->MirrorBones[3] = 2;
  }
  ~rig() { ANIM_FREE(Mirror); }
  void Reflect(const granny_track_mask* mask = nullptr) {
    GrannyReflectTransforms(Mirror, sizeof(granny_transform), Local.data(), sizeof(int32_t),
                            Parents.data(), 4, mask);
  }
};

class Mirroring : public ::testing::TestWithParam<int32_t> {};

TEST_P(Mirroring, ReflectsSelfPairedBonesAndExchangesPairs) {
  const int32_t axis = GetParam();
  rig r(axis);
  std::vector<matrix> before = ObjectMatrices(r.Local, r.Parents);
  r.Reflect();
  for (const granny_transform& t : r.Local) EXPECT_EQ(t.Flags & 0x80000000u, 0u);
  std::vector<matrix> after = ObjectMatrices(r.Local, r.Parents);
  const int32_t source[4] = {0, 1, 3, 2};
  for (int32_t bone = 0; bone < 4; ++bone)
    ExpectNear(after[bone], Reflected(before[source[bone]], axis), "mirrored", bone);

  // Mirroring twice gives the pose back.
  r.Reflect();
  std::vector<matrix> twice = ObjectMatrices(r.Local, r.Parents);
  for (int32_t bone = 0; bone < 4; ++bone) ExpectNear(twice[bone], before[bone], "twice", bone);
}

INSTANTIATE_TEST_SUITE_P(Axes, Mirroring, ::testing::Values(0, 1, 2));

// A bone scaled to zero has no rotation to split off: its orientation stays a unit quaternion, the warning
// is logged, and mirroring twice still gives the pose back.
TEST(MirroringDegenerate, BoneScaledToZeroKeepsAUnitOrientation) {
  rig r(0);
  std::memset(r.Local[1].ScaleShear, 0, sizeof(r.Local[1].ScaleShear));
  RecomputeTransformFlags(&r.Local[1]);
  const std::vector<granny_transform> before = r.Local;
  testing::log_capture log;
  r.Reflect();
  EXPECT_TRUE(log.Contains("Unable to accurately decompose MAX transform Q")) << log.All();
  for (const granny_transform& t : r.Local) {
    const float* q = t.Orientation;
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-4f);
  }
  r.Reflect();
  const std::vector<matrix> twice = ObjectMatrices(r.Local, r.Parents), original = ObjectMatrices(before, r.Parents);
  for (int32_t bone = 0; bone < 4; ++bone) ExpectNear(twice[bone], original[bone], "twice", bone);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.Local[1].Position[i], before[1].Position[i], 2e-4f) << i;
  float dot = 0;
  for (int i = 0; i < 4; ++i) dot += r.Local[1].Orientation[i] * before[1].Orientation[i];
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f) << "the zero-scaled bone's own orientation comes back";
}

TEST(MirroringMasks, WeightedBonesAndTheirAncestorsAreMirrored) {
  rig r(0);
  std::vector<matrix> before = ObjectMatrices(r.Local, r.Parents);
  // Only the left arm plays: it, the spine and the root are mirrored; the right arm takes the left's
  // transform unmirrored.
  float weights[4] = {0, 0, 1, 0};
  granny_track_mask mask{0.0f, 4, weights};
  r.Reflect(&mask);
  std::vector<matrix> after = ObjectMatrices(r.Local, r.Parents);
  ExpectNear(after[0], Reflected(before[0], 0), "root", 0);
  ExpectNear(after[1], Reflected(before[1], 0), "spine", 1);
  ExpectNear(after[2], Reflected(before[3], 0), "left", 2);
  ExpectNear(after[3], before[2], "right", 3);

  // A mask that is zero everywhere marks nothing: the transforms come back in object space.
  rig none(0);
  granny_track_mask zero{0.0f, 0, nullptr};
  none.Reflect(&zero);
  const matrix identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  for (int32_t bone = 0; bone < 4; ++bone) {
    matrix m;
    ComposeBoneMatrix(none.Local[bone], identity.M, m.M);
    ExpectNear(m, before[bone], "object space", bone);
  }
}

TEST(MirroringChecks, BadArgumentsLeaveTheTransformsAlone) {
  testing::log_capture log;
  struct creation {
    int32_t Bones, Axis;
  };
  for (creation c : {creation{0, 0}, creation{-2, 1}, creation{4, 3}}) {
    log.Clear();
    EXPECT_EQ(GrannyCreateMirrorSpecification(c.Bones, c.Axis), nullptr);
    EXPECT_TRUE(log.Contains("Parameter check failed"));
  }

  rig r(1);
  std::vector<granny_transform> original = r.Local;
  auto unchanged = [&] { return std::memcmp(original.data(), r.Local.data(), 4 * sizeof(granny_transform)) == 0; };
  // More bones than the mirror covers.
  GrannyReflectTransformsUnmasked(r.Mirror, sizeof(granny_transform), r.Local.data(), sizeof(int32_t),
                                  r.Parents.data(), 5);
  EXPECT_TRUE(unchanged());
  // A parent that comes after its child.
  r.Parents[1] = 2;
  log.Clear();
  r.Reflect();
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(log.Contains("Parameter check failed"));

  // A pose and skeleton of another size than the mirror.
  granny_bone bones[3]{};
  for (int i = 0; i < 3; ++i) bones[i].ParentIndex = i - 1;
  granny_skeleton skeleton{};
  skeleton.BoneCount = 3;
  skeleton.Bones = bones;
  granny_local_pose* pose = GrannyCreateLocalPose(3);
  EXPECT_FALSE(GrannyReflectLocalPose(r.Mirror, &skeleton, pose));
  granny_mirror_specification* three = GrannyCreateMirrorSpecification(3, 2);
  for (int i = 0; i < 3; ++i) MakeIdentityTransform(&pose->Transforms[i].Transform);
  pose->Transforms[2].Transform.Position[2] = 1.0f;
  pose->Transforms[2].Transform.Flags = GrannyHasPosition;
  EXPECT_TRUE(GrannyReflectLocalPose(three, &skeleton, pose));
  EXPECT_FLOAT_EQ(pose->Transforms[2].Transform.Position[2], -1.0f);
  ANIM_FREE(three);
  GrannyReleaseLocalPose(pose);
}

// Two skeletons with the same bone names and different rest transforms.
struct two_models {
  granny_bone SourceBones[2]{}, TargetBones[3]{};
  granny_skeleton Source{}, Target{};
  granny_model SourceModel{}, TargetModel{};
  two_models() {
    const float z[3] = {0, 0, 1};
    const char* names[3] = {"Root", "Arm", "Tail"};
    for (int i = 0; i < 3; ++i) {
      if (i < 2) {
        SourceBones[i].Name = const_cast<char*>(names[i]);
        SourceBones[i].ParentIndex = i - 1;
      }
      TargetBones[i].Name = const_cast<char*>(names[i]);
      TargetBones[i].ParentIndex = i == 0 ? -1 : 0;
    }
    SourceBones[0].LocalTransform = Make(0, 0, 0, z, 0);
    SourceBones[1].LocalTransform = Make(0, 1, 0, z, 0.5f);
    TargetBones[0].LocalTransform = Make(0, 0, 1, z, 0.25f);
    TargetBones[1].LocalTransform = Make(0, 2, 0, z, -0.5f);
    TargetBones[2].LocalTransform = Make(0, -1, 0, z, 0);
    Source.BoneCount = 2;
    Source.Bones = SourceBones;
    Target.BoneCount = 3;
    Target.Bones = TargetBones;
    SourceModel.Skeleton = &Source;
    TargetModel.Skeleton = &Target;
  }
};

TEST(Retargeting, RestPoseOfTheSourceBecomesTheRestPoseOfTheTarget) {
  two_models m;
  granny_retargeter* r = AcquireRetargeter(&m.SourceModel, &m.TargetModel);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->BoneCount, 3);
  EXPECT_EQ(r->SourceBones[0], 0);
  EXPECT_EQ(r->SourceBones[1], 1);
  EXPECT_EQ(r->SourceBones[2], -1);
  for (int32_t bone = 0; bone < 2; ++bone) {
    granny_transform rebased;
    RebaseTransform(&rebased, m.SourceBones[bone].LocalTransform, r->RebaseTransforms[bone]);
    const granny_transform& want = m.TargetBones[bone].LocalTransform;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rebased.Position[i], want.Position[i], 1e-5f) << bone;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(rebased.Orientation[i], want.Orientation[i], 1e-5f) << bone;
    EXPECT_EQ(rebased.Flags, 3u);
  }
  // A bone the source lacks is rebased onto its own rest transform.
  EXPECT_EQ(std::memcmp(&r->RebaseTransforms[2], &m.TargetBones[2].LocalTransform, sizeof(granny_transform)), 0);

  // The same pair shares one retargeter; the reverse pair is another.
  EXPECT_EQ(AcquireRetargeter(&m.SourceModel, &m.TargetModel), r);
  EXPECT_EQ(r->UseCount, 2);
  granny_retargeter* back = AcquireRetargeter(&m.TargetModel, &m.SourceModel);
  EXPECT_NE(back, r);
  ReleaseRetargeter(back);
  ReleaseRetargeter(r);
  EXPECT_EQ(r->UseCount, 1);
  ReleaseRetargeter(r);
  ReleaseRetargeter(nullptr);

  testing::log_capture log;
  granny_model empty{};
  EXPECT_EQ(AcquireRetargeter(&m.SourceModel, &empty), nullptr);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
}

TEST(Retargeting, RebaseTransformParts) {
  const float y[3] = {0, 1, 0};
  granny_transform identity, r = Make(1, 2, 3, y, 1.0f);
  MakeIdentityTransform(&identity);
  granny_transform out;
  RebaseTransform(&out, identity, r);
  EXPECT_EQ(out.Flags, 3u);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(out.Position[i], r.Position[i]);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out.Orientation[i], r.Orientation[i]);

  // With a stretch on either side the result keeps one, and the input may be the output.
  granny_transform in = Make(1, 0, 0, y, 0.0f, 2.0f);
  granny_transform alone = in;
  RebaseTransform(&in, in, r);
  EXPECT_EQ(in.Flags, 7u);
  // Position: r's rotation (a turn about y) applied to the input's position, plus r's position.
  float p[3] = {1, 0, 0};
  RotateVectorByQuaternion(p, r.Orientation);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(in.Position[i], r.Position[i] + p[i], 1e-6f);
  // Scale-shear: the input's stretch turned into r's frame, so its determinant is kept.
  EXPECT_NEAR(TransformScaleShearDet(in), TransformScaleShearDet(alone), 1e-5f);
}

}  // namespace
}  // namespace animation
