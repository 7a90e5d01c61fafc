/*
 * Reflects skeleton poses in place and builds the shared transforms that carry one skeleton's
 * animation onto another. A reflection takes the pose to object space, marks the bones that matter
 * in a spare flag bit, exchanges and reflects partners, then returns the marked bones to
 * parent-relative form; each stage relies on parents having lower indices than their children.
 * Retargeters are counted and kept in one map keyed by the model pair, so each successful acquire
 * needs one release. RebaseTransform then applies a retargeter's per-bone transform to a sample.
 */
#include "animation/Mirror.h"

#include <cstring>
#include <map>
#include <utility>

#include "animation/Allocators.h"
#include "animation/Skeleton.h"

namespace animation {

namespace {

// Marks the bones a reflection touches; kept in the transforms' flag words while they are mirrored.
constexpr uint32_t Marked = 0x80000000u;

// The scale-shear diagonals of the reflections through each axis, and of the point reflection.
const float MirrorBases[4][3] = {{-1, 1, 1}, {1, -1, 1}, {1, 1, -1}, {-1, -1, -1}};

// Only the scale-shear flag is set, because position and orientation stay at identity. Axis 3
// selects the point reflection.
granny_transform MirrorBasis(int32_t axis) {
  granny_transform t;
  MakeIdentityTransform(&t);
  for (int i = 0; i < 3; ++i) t.ScaleShear[i][i] = MirrorBases[axis][i];
  t.Flags = GrannyHasScaleShear;
  return t;
}

// Load returns a copy, so a change reaches the array only through Store. The index is widened
// before the multiplication: index 32768 with stride 65536 is 2^31, one past what int32_t holds.
struct strided_transforms {
  uint8_t* Base;
  int32_t Stride;
  granny_transform Load(int32_t i) const {
    return LoadAt<granny_transform>(Base + static_cast<int64_t>(i) * Stride);
  }
  void Store(int32_t i, const granny_transform& t) const { StoreAt(Base + static_cast<int64_t>(i) * Stride, t); }
};

}  // namespace

// Each bone starts as its own partner, reflected through the main axis on both sides. Callers then
// fill in the pairs, and both bones of a pair must name each other, since GrannyReflectTransforms
// handles a pair once, from its lower index.
granny_mirror_specification* GrannyCreateMirrorSpecification(int32_t boneCount, int32_t axis) {
  if (boneCount <= 0 || axis < 0 || axis >= 3) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return nullptr;
  }
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  AggregateSetAlignment(&aggregate, 16);
  void* record = nullptr;
  // The pushes only describe the block. The record and its two arrays can be written only after
  // AggregateAllocate succeeds.
  uint64_t at = AggregatePushPiece(&aggregate, &record, sizeof(granny_mirror_specification));
  AggregatePushMember(&aggregate, at, offsetof(granny_mirror_specification, MirrorBones),
                      sizeof(uint16_t) * static_cast<uint64_t>(boneCount));
  AggregatePushMember(&aggregate, at, offsetof(granny_mirror_specification, BoneAxes),
                      static_cast<uint64_t>(boneCount));
  if (!AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationInstance)) return nullptr;
  auto* mirror = static_cast<granny_mirror_specification*>(record);
  mirror->Axis = axis;
  mirror->BoneCount = boneCount;
  for (int32_t i = 0; i < boneCount; ++i) {
    mirror->MirrorBones[i] = static_cast<uint16_t>(i);
    mirror->BoneAxes[i] = static_cast<uint8_t>(axis);
  }
  return mirror;
}

// Computes plane reflection * transform * bone-axis reflection. One reflection alone would flip
// handedness, which a quaternion cannot hold; the second flips it back. For an identity bone with
// axes 0 and 1 the product is diag(-1, -1, 1), a half turn about z. An axis outside 0 to 3 leaves
// the transform unchanged.
void MirrorTransform(granny_transform* transform, int32_t axis, int32_t boneAxis) {
  if (axis < 0 || axis > 3 || boneAxis < 0 || boneAxis > 3) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return;
  }
  granny_transform reflected;
  ComposeTransforms(&reflected, MirrorBasis(axis), *transform);
  // The position depends on the plane alone, so it is set aside before the bone-axis reflection:
  // (2, 5, 1) through axis 0 gives (-2, 5, 1) whatever boneAxis is.
  float position[3];
  std::memcpy(position, reflected.Position, sizeof(position));
  reflected.Position[0] = reflected.Position[1] = reflected.Position[2] = 0.0f;
  granny_transform result;
  ComposeTransforms(&result, reflected, MirrorBasis(boneAxis));
  std::memcpy(result.Position, position, sizeof(position));
  // The two reflections leave a proper rotation times a stretch; the rotation joins the orientation.
  float rotation[9], stretch[9], q[4];
  if (GrannyPolarDecompose(&result.ScaleShear[0][0], 0.00001f, rotation, stretch)) {
    GrannyMatrixToQuaternion(q, rotation);
    MultiplyQuaternions(result.Orientation, result.Orientation, q);
    std::memcpy(result.ScaleShear, stretch, sizeof(stretch));
  } else {
    // A matrix with no rotation to take out (a bone scaled to zero): the rotation is the identity and
    // the whole matrix stays the stretch, so the orientation keeps its length and a second reflection
    // gives the bone back.
    ANIM_WARNING(MathLogMessage, "Unable to accurately decompose MAX transform Q");
  }
  // Position, orientation and scale-shear were written directly above, so the flags from the
  // composition may no longer describe them.
  RecomputeTransformFlags(&result);
  *transform = result;
}

void GrannyReflectTransforms(const granny_mirror_specification* mirror, int32_t transformStride,
                             void* transforms, int32_t parentStride, const void* parentIndices,
                             int32_t boneCount, const granny_track_mask* mask) {
  // boneCount may be smaller than the specification's, which reflects just the leading bones; 0
  // passes and changes nothing.
  if (!mirror || !transforms || !parentIndices || boneCount < 0 ||
      boneCount > mirror->BoneCount) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return;
  }
  auto parent = [&](int32_t i) { return ReadStridedInt(i, parentIndices, parentStride); };
  // Parents must come before their children, or the walks below would read outside the array.
  for (int32_t i = 0; i < boneCount; ++i) {
    int32_t p = parent(i);
    if (p < -1 || p >= i) {
      ANIM_PARAMETER_CHECK(AnimationLogMessage);
      return;
    }
  }
  const strided_transforms at{static_cast<uint8_t*>(transforms), transformStride};
  // The mark bit must start clear in each transform, or a leftover one would stop the marking walk
  // early and skip unmarked ancestors.
  for (int32_t i = 0; i < boneCount; ++i) {
    granny_transform t = at.Load(i);
    t.Flags &= ~Marked;
    at.Store(i, t);
  }
  // All bones are converted, even masked ones, because a playing bone may take its transform from
  // a partner that does not play.
  GrannyComputeObjectSpaceTransforms(transformStride, transforms, parentStride, parentIndices, boneCount,
                                     transformStride, transforms);

  // A bone that plays is mirrored together with every bone it hangs from.
  for (int32_t b = boneCount - 1; b >= 0; --b) {
    // The comparison is exact, so even a tiny weight makes a bone play. Without a mask, all bones
    // play.
    if (mask && GetTrackMaskWeight(mask, b) == 0.0f) continue;
    for (int32_t k = b; k != -1; k = parent(k)) {
      granny_transform t = at.Load(k);
      // A marked bone's ancestors are already marked, so the walk can stop. In the chain 0, 1, 2,
      // bone 2 marks all three and bones 1 and 0 then stop at once.
      if (t.Flags & Marked) break;
      t.Flags |= Marked;
      at.Store(k, t);
    }
  }

  const int32_t axis = mirror->Axis;
  for (int32_t i = 0; i < boneCount; ++i) {
    int32_t m = mirror->MirrorBones[i];
    if (m >= boneCount) m = i;  // a partner outside the mirrored range leaves the bone unpaired
    if (m == i) {
      granny_transform t = at.Load(i);
      if (!(t.Flags & Marked)) continue;
      // The mark is taken off before the transform math, which reads Flags, and put back for the
      // final pass.
      t.Flags &= ~Marked;
      MirrorTransform(&t, axis, mirror->BoneAxes[i]);
      t.Flags |= Marked;
      at.Store(i, t);
    } else if (i < m) {
      granny_transform own = at.Load(i), partner = at.Load(m);
      bool ownMarked = own.Flags & Marked, partnerMarked = partner.Flags & Marked;
      if (!ownMarked && !partnerMarked) continue;
      own.Flags &= ~Marked;
      partner.Flags &= ~Marked;
      // Each slot receives the other bone's transform, but is reflected only if the receiving bone
      // plays. The bone axis belongs to the bone the transform came from, hence BoneAxes[m] for
      // the own slot.
      granny_transform intoOwn = partner, intoPartner = own;
      if (ownMarked) MirrorTransform(&intoOwn, axis, mirror->BoneAxes[m]);
      if (partnerMarked) MirrorTransform(&intoPartner, axis, mirror->BoneAxes[i]);
      intoOwn.Flags |= Marked;
      intoPartner.Flags |= Marked;
      at.Store(i, intoOwn);
      at.Store(m, intoPartner);
    }
  }

  // Back to parent-relative, children first so every parent is still in object space.
  for (int32_t i = boneCount - 1; i >= 0; --i) {
    granny_transform t = at.Load(i);
    if (!(t.Flags & Marked)) continue;
    t.Flags &= ~Marked;
    int32_t p = parent(i);
    if (p != -1) {
      granny_transform up = at.Load(p);
      // A playing bone's parent is always marked, since the walk marked it and the exchange only
      // adds marks. A slot marked only through its partner may have an unmarked parent, and then
      // stays in object space.
      if (up.Flags & Marked) {
        up.Flags &= ~Marked;
        PreComposeInverseTransform(&t, up);
      }
    }
    at.Store(i, t);
  }
}

void GrannyReflectTransformsUnmasked(const granny_mirror_specification* mirror, int32_t transformStride,
                                     void* transforms, int32_t parentStride, const void* parentIndices,
                                     int32_t boneCount) {
  GrannyReflectTransforms(mirror, transformStride, transforms, parentStride, parentIndices, boneCount,
                          nullptr);
}

// The pose and skeleton must have exactly the specification's bone count. Transforms and parent
// indices are read in place, by stepping over whole pose slots and bone records; on false the pose
// is untouched.
bool GrannyReflectLocalPose(const granny_mirror_specification* mirror, const granny_skeleton* skeleton,
                            granny_local_pose* pose) {
  if (!mirror || !pose || !skeleton || mirror->BoneCount != pose->BoneCount ||
      mirror->BoneCount != skeleton->BoneCount) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return false;
  }
  GrannyReflectTransformsUnmasked(
      mirror, sizeof(pose_bone_slot), &pose->Transforms[0].Transform, sizeof(granny_bone),
      reinterpret_cast<const uint8_t*>(skeleton->Bones) + offsetof(granny_bone, ParentIndex),
      pose->BoneCount);
  return true;
}

// ---- Retargeting ----

namespace {

// Retargeters by (source model, target model), in address order.
std::map<std::pair<const granny_model*, const granny_model*>, granny_retargeter*> g_retargeters;

}  // namespace

// Returns the existing retargeter for this pair with its count raised, or builds one with a count
// of 1. The order of the pair matters: source to target and target to source are separate entries.
granny_retargeter* AcquireRetargeter(const granny_model* source, const granny_model* target) {
  if (!source || !target || !source->Skeleton || !target->Skeleton || source->Skeleton->BoneCount < 1 ||
      target->Skeleton->BoneCount < 1) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return nullptr;
  }
  auto found = g_retargeters.find({source, target});
  if (found != g_retargeters.end()) {
    ++found->second->UseCount;
    return found->second;
  }
  const granny_skeleton* from = source->Skeleton;
  const granny_skeleton* to = target->Skeleton;
  const int32_t n = to->BoneCount;
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  AggregateSetAlignment(&aggregate, 16);
  void* record = nullptr;
  uint64_t at = AggregatePushPiece(&aggregate, &record, sizeof(granny_retargeter));
  AggregatePushArray(&aggregate, at, offsetof(granny_retargeter, SourceBones),
                     offsetof(granny_retargeter, BoneCount), n, sizeof(int32_t));
  AggregatePushMember(&aggregate, at, offsetof(granny_retargeter, RebaseTransforms),
                      sizeof(granny_transform) * static_cast<uint64_t>(n));
  if (!AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationInstance)) return nullptr;
  auto* retargeter = static_cast<granny_retargeter*>(record);
  retargeter->SourceModel = source;
  retargeter->TargetModel = target;
  retargeter->BoneCount = n;
  retargeter->UseCount = 1;
  for (int32_t i = 0; i < n; ++i) {
    granny_transform rest = BoneRestTransform(to, i);
    int32_t j = -1;
    if (GrannyFindBoneIndexByName(from, to->Bones[i].Name, &j)) {
      granny_transform inverse;
      InvertTransform(&inverse, BoneRestTransform(from, j));
      // Rebase = target rest * inverse source rest, so a sample equal to the source rest lands on
      // the target rest. With unrotated, unscaled rests at z = 2 and z = 3, the rebase moves by +1
      // and a sample at 2 lands at 3.
      ComposeTransforms(&retargeter->RebaseTransforms[i], rest, inverse);
    } else {
      // Set again so that the stored index does not depend on what a failed lookup leaves in j.
      // The rebase is then the target's own rest, which an identity sample turns into the rest
      // pose.
      j = -1;
      retargeter->RebaseTransforms[i] = rest;
    }
    retargeter->SourceBones[i] = j;
  }
  g_retargeters.emplace(std::make_pair(source, target), retargeter);
  return retargeter;
}

void ReleaseRetargeter(granny_retargeter* retargeter) {
  if (!retargeter || --retargeter->UseCount > 0) return;
  // The map key is read from the retargeter, so the entry must go before the memory is freed.
  g_retargeters.erase({retargeter->SourceModel, retargeter->TargetModel});
  ANIM_FREE(retargeter);
}

// Scales, rotates, then translates the position: with scale 2, a half turn about z and offset (0,
// 0, 1), (1, 0, 0) becomes (2, 0, 0), (-2, 0, 0), then (-2, 0, 1). The input's fields are read
// whatever its flags say, so unflagged ones must hold identity values. The result is built in a
// local, so out may be the same object as in or rebase.
void RebaseTransform(granny_transform* out, const granny_transform& in, const granny_transform& rebase) {
  granny_transform r;
  float p[3] = {in.Position[0], in.Position[1], in.Position[2]};
  if (rebase.Flags & GrannyHasScaleShear) {
    const float(*s)[3] = rebase.ScaleShear;
    float x[3] = {s[0][0] * p[0] + s[0][1] * p[1] + s[0][2] * p[2], s[1][0] * p[0] + s[1][1] * p[1] + s[1][2] * p[2],
                  s[2][0] * p[0] + s[2][1] * p[1] + s[2][2] * p[2]};
    std::memcpy(p, x, sizeof(p));
  }
  if (rebase.Flags & GrannyHasOrientation) RotateVectorByQuaternion(p, rebase.Orientation);
  for (int i = 0; i < 3; ++i) r.Position[i] = rebase.Position[i] + p[i];
  MultiplyQuaternions(r.Orientation, rebase.Orientation, in.Orientation);
  if (!((in.Flags | rebase.Flags) & GrannyHasScaleShear)) {
    MakeIdentity3x3(&r.ScaleShear[0][0]);
    r.Flags = GrannyHasPosition | GrannyHasOrientation;
  } else {
    // The input's stretch, expressed in the frame the rebasing rotation leads into.
    granny_transform stretch;
    // The conjugate orientation cancels the rebasing rotation in the composition, so only the
    // scale-shear is taken from it; the orientation was already computed above.
    MakeIdentityTransform(&stretch);
    std::memcpy(stretch.Orientation, rebase.Orientation, sizeof(stretch.Orientation));
    ConjugateQuaternion(stretch.Orientation);
    std::memcpy(stretch.ScaleShear, in.ScaleShear, sizeof(stretch.ScaleShear));
    stretch.Flags = GrannyHasOrientation | GrannyHasScaleShear;
    granny_transform c;
    ComposeTransforms(&c, rebase, stretch);
    std::memcpy(r.ScaleShear, c.ScaleShear, sizeof(r.ScaleShear));
    r.Flags = GrannyHasPosition | GrannyHasOrientation | GrannyHasScaleShear;
  }
  *out = r;
}

}  // namespace animation
