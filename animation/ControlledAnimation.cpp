/*
 * Plays the tracks of an animation on model instances under one control. A builder is opened on
 * the animation, its entries are tied to instances and tuned, and closing it makes a model-control
 * binding for each entry that has an instance, then frees the builder. From there the callback
 * table does the work on state kept inside the binding: pose accumulation samples, masks, rebases
 * and blends bones, the world-pose callback writes matrices directly, and root-motion accumulation
 * sums the root's travel. Both pose routes share the sample context and the level-of-detail fade,
 * so they judge a track's error alike.
 */
#include "animation/ControlledAnimation.h"

#include <cmath>
#include <cstring>

#include "animation/Allocators.h"
#include "animation/ControlledPose.h"
#include "animation/Curve.h"
#include "animation/Mirror.h"

namespace animation {

namespace {

// The state is laid over the raw State bytes of the binding, so it needs no allocation; the
// static_assert stops the build if it outgrows them.
controlled_animation* State(granny_model_control_binding* b) {
  static_assert(sizeof(controlled_animation) <= sizeof(b->State));
  return reinterpret_cast<controlled_animation*>(b->State);
}

void* GetState(granny_model_control_binding* b) { return State(b); }

// Counts whole time steps up to the clock. The exact end rounds to nearest instead, so a quotient
// just under a whole number still gives the last frame. With TimeStep 0.25 and Duration 1, clock
// 0.6 gives 2 (from 2.4) and clock 1 gives 4 (from 4.5). A NaN gives 0.
int32_t FrameIndex(const granny_animation* animation, float clock) {
  if (!animation || !(animation->TimeStep > 0.0f)) return 0;
  double frame = clock == animation->Duration
                     ? std::trunc(static_cast<double>(animation->Duration) / animation->TimeStep + 0.5)
                     : std::trunc(static_cast<double>(clock) / animation->TimeStep);
  if (!(frame > 0.0)) return 0;
  return frame > 1e9 ? 1000000000 : static_cast<int32_t>(frame);
}

granny_sample_context MakeContext(granny_control* control, const granny_animation* animation) {
  granny_sample_context context{};
  context.LocalClock = GrannyGetControlClampedLocalClock(control);
  context.LocalDuration = GrannyGetControlLoopDuration(control);
  bool under = false, over = false;
  GrannyGetControlLoopState(control, &under, &over);
  context.UnderflowLoop = under;
  context.OverflowLoop = over;
  context.FrameIndex = FrameIndex(animation, context.LocalClock);
  return context;
}

// The track mask is looked up by source track and the model mask by skeleton bone, and the two
// multiply: 0.5 in both gives 0.25. A null mask counts as 1, and a negative source track index
// reads entry 0.
float MaskWeight(const controlled_animation* s, const granny_bound_transform_track& bound, int32_t bone) {
  float h = 1.0f;
  if (s->TrackMask)
    h *= GetTrackMaskWeight(s->TrackMask, bound.SourceTrackIndex < 0 ? 0 : bound.SourceTrackIndex);
  if (s->ModelMask) h *= GetTrackMaskWeight(s->ModelMask, bone);
  return h;
}

// The bone's transform under the level-of-detail rules: the stored transform for small errors, a blend
// toward it in the fade window, the sampled one above.
void LODTransform(const granny_sample_context& context, const granny_bound_transform_track& bound,
                  float allowed, float fadeStart, float inverseWidth, granny_transform* out) {
  if (bound.LODError <= fadeStart) {
    *out = bound.LODTransform;
    return;
  }
  // The blend factor falls from 1 at fadeStart to 0 at allowed, so a bone does not jump at either
  // edge. With fadeStart 0.75, allowed 1 and inverseWidth 4, an error of 0.875 gives 0.125 * 4 =
  // 0.5.
  SampleTrackTransform(context, bound, out);
  if (bound.LODError <= allowed)
    BlendTransforms(out, *out, (allowed - bound.LODError) * inverseWidth, bound.LODTransform);
}

// Takes a use of the animation binding, which the release callback gives back: a further use of
// the entry's own binding if it has one, else one acquired by identifier. Masks and mirror
// specification are bare pointers and must outlive this binding.
bool InitControlledAnimationBinding(granny_model_control_binding* b, void* argument, granny_model_instance*,
                                    bool) {
  auto* entry = static_cast<controlled_animation_builder_entry*>(argument);
  controlled_animation* s = State(b);
  std::memset(s, 0, sizeof(*s));
  s->Binding = entry->Binding ? AddAnimationBindingUse(entry->Binding) : AcquireAnimationBinding(entry->ID);
  if (!s->Binding) return false;
  s->AccumulationMode = entry->AccumulationMode;
  s->TrackMask = entry->TrackMask;
  s->ModelMask = entry->ModelMask;
  s->MirrorSpecification = entry->MirrorSpecification;
  return true;
}

// The transform a bound bone contributes before rebasing: sampled under the level-of-detail rules, with
// the root's motion taken out when it goes to the model matrix instead.
void BoneContribution(const controlled_animation* s, const granny_sample_context& context,
                      const granny_bound_transform_track& bound, int32_t bone, float allowed, float fadeStart,
                      float inverseWidth, granny_transform* t) {
  LODTransform(context, bound, allowed, fadeStart, inverseWidth, t);
  // Only position and orientation are reset, so the root keeps its scale and shear. Otherwise its
  // motion would count twice, here and through the root-motion callback.
  if (s->AccumulationMode == 2 && bone == 0) {
    t->Position[0] = t->Position[1] = t->Position[2] = 0.0f;
    t->Orientation[0] = t->Orientation[1] = t->Orientation[2] = 0.0f;
    t->Orientation[3] = 1.0f;
  }
}

void Rebase(const controlled_animation* s, int32_t bone, granny_transform* t) {
  const granny_retargeter* r = s->Binding->Retargeter;
  if (r && bone < r->BoneCount) RebaseTransform(t, *t, r->RebaseTransforms[bone]);
}

// Every bone is sampled (or left at rest) into the instance's mirror cache, the whole skeleton is mirrored,
// and the requested range is added from the cache.
void AccumulateMirroredTracksIntoPose(granny_model_control_binding* b, const granny_sample_context& context,
                                      float w, int32_t first, int32_t count, granny_local_pose* pose,
                                      float allowed, const int32_t* sparse) {
  controlled_animation* s = State(b);
  granny_model_instance* instance = b->ModelInstance;
  granny_transform* cache = CreateMirrorTransformCache(instance);
  if (!cache) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return;
  }
  const granny_skeleton* skeleton = instance->Skeleton;
  float fadeStart, inverseWidth;
  GetLODFadeWindow(allowed, &fadeStart, &inverseWidth);
  const int32_t bones = skeleton->BoneCount;
  // Bones outside the requested range are filled too, because a requested bone may take its
  // mirrored transform from one of them.
  for (int32_t bone = 0; bone < bones; ++bone) {
    cache[bone] = BoneRestTransform(skeleton, bone);
    if (bone >= s->Binding->TrackBindingCount) continue;
    const granny_bound_transform_track& bound = s->Binding->TrackBindings[bone];
    if (bound.SourceTrack && w * MaskWeight(s, bound, bone) > 0.001f)
      BoneContribution(s, context, bound, bone, allowed, fadeStart, inverseWidth, &cache[bone]);
  }
  GrannyReflectTransforms(s->MirrorSpecification, sizeof(granny_transform), cache, sizeof(granny_bone),
                          reinterpret_cast<const uint8_t*>(skeleton->Bones) + offsetof(granny_bone, ParentIndex),
                          bones, s->ModelMask);
  for (int32_t i = first; i < first + count; ++i) {
    int32_t bone = sparse ? sparse[i] : i;
    if (bone < 0 || bone >= s->Binding->TrackBindingCount || bone >= bones) continue;
    const granny_bound_transform_track& bound = s->Binding->TrackBindings[bone];
    float h = w * MaskWeight(s, bound, bone);
    if (!bound.SourceTrack || h <= 0.001f) continue;
    Rebase(s, bone, &cache[bone]);
    GrannyAddWeightedBoneTransform(pose, i, bone, h, skeleton, QuatBlendNearRest, cache[bone]);
  }
}

// Blends the weighted bones of slots first to first + count - 1 into the pose. Weights of 0.001 or
// less are skipped before sampling, and a range that leaves the skeleton is refused whole, not
// clipped.
void AccumulateControlledAnimation(granny_model_control_binding* b, int32_t first, int32_t count,
                                   granny_local_pose* pose, float allowed, const int32_t* sparse) {
  controlled_animation* s = State(b);
  if (!s->Binding || !s->Binding->ID.Animation) return;
  float w = GrannyComputeControlWeight(b->Control);
  if (!(w > 0.001f)) return;
  const granny_skeleton* skeleton = b->ModelInstance->Skeleton;
  granny_sample_context context = MakeContext(b->Control, s->Binding->ID.Animation);
  // The sum is formed in 64 bits, because in int32_t a large count could overflow and pass the
  // test.
  if (first < 0 || first >= skeleton->BoneCount || count < 0 ||
      static_cast<int64_t>(first) + count > skeleton->BoneCount) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return;
  }
  if (s->MirrorSpecification) {
    AccumulateMirroredTracksIntoPose(b, context, w, first, count, pose, allowed, sparse);
    return;
  }
  float fadeStart, inverseWidth;
  GetLODFadeWindow(allowed, &fadeStart, &inverseWidth);
  for (int32_t i = first; i < first + count; ++i) {
    // With a sparse list, i stays the slot in the pose and sparse[i] names the skeleton bone:
    // sparse[2] = 7 blends bone 7 into slot 2.
    int32_t bone = sparse ? sparse[i] : i;
    if (bone < 0 || bone >= s->Binding->TrackBindingCount) continue;
    const granny_bound_transform_track& bound = s->Binding->TrackBindings[bone];
    if (!bound.SourceTrack) continue;
    float h = w * MaskWeight(s, bound, bone);
    if (h <= 0.001f) continue;
    granny_transform t;
    BoneContribution(s, context, bound, bone, allowed, fadeStart, inverseWidth, &t);
    Rebase(s, bone, &t);
    GrannyAddWeightedBoneTransform(pose, i, bone, h, skeleton, bound.QuaternionMode, t);
  }
}

// Composes each bone onto its parent's finished matrix, so a parent must have a lower index than
// its children; a root composes onto offset, which must be 16-byte aligned. The control weight,
// retargeter and mirror specification are not consulted here, and masks act only as a switch: a
// mask weight of 0.5 still plays the bone in full.
void BuildControlledAnimationWorldPose(granny_model_control_binding* b, int32_t n, const float* offset,
                                       granny_world_pose* world, float allowed) {
  if (!offset || reinterpret_cast<uintptr_t>(offset) % 16 != 0) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return;
  }
  controlled_animation* s = State(b);
  if (!s->Binding) return;
  const granny_skeleton* skeleton = b->ModelInstance->Skeleton;
  float fadeStart, inverseWidth;
  GetLODFadeWindow(allowed, &fadeStart, &inverseWidth);
  granny_sample_context context = MakeContext(b->Control, s->Binding->ID.Animation);
  if (n > s->Binding->TrackBindingCount) n = s->Binding->TrackBindingCount;
  if (n > world->BoneCount) n = world->BoneCount;
  for (int32_t i = 0; i < n; ++i) {
    int32_t parent = BoneParent(skeleton, i);
    const float* p = parent == -1 ? offset : world->WorldTransformBuffer[parent];
    float* out = world->WorldTransformBuffer[i];
    const granny_bound_transform_track& bound = s->Binding->TrackBindings[i];
    granny_transform rest = BoneRestTransform(skeleton, i);
    if (!bound.SourceTrack || MaskWeight(s, bound, i) < 0.001f) {
      ComposeBoneMatrix(rest, p, out);
    } else if (s->AccumulationMode == 2 && i == 0) {
      SampleRootScaleShearOnly(context, bound, p, out);
    } else if (bound.LODError <= allowed) {
      granny_transform t;
      LODTransform(context, bound, allowed, fadeStart, inverseWidth, &t);
      ComposeBoneMatrix(t, p, out);
    } else {
      bound.Sampler(context, bound, rest, p, out);
    }
  }
  if (world->CompositeTransformBuffer && n > 0) GrannyComputeWorldPoseComposites(skeleton, 0, n, world);
}

// Root motion over lo .. hi of one loop-folded span, added weighted.
void AccumulateRootMotionSpan(controlled_animation* s, float lo, float hi, float duration, float w,
                              bool inverse, float* translation, float* rotation) {
  const granny_track_group* group = GetBindingTrackGroup(s->Binding->ID);
  if (s->AccumulationMode == 1) {
    float dt = hi - lo;
    if (group->PeriodicLoop) {
      float t[3], r[3];
      GrannyGetPeriodicLoopTranslation(group->PeriodicLoop, dt, t);
      GrannyGetPeriodicLoopRotation(group->PeriodicLoop, dt, r);
      float ww = inverse ? -w : w;
      for (int i = 0; i < 3; ++i) {
        translation[i] += ww * t[i];
        rotation[i] += ww * r[i];
      }
    } else {
      // The loop's translation is spread evenly over its duration: 0.5 seconds of a 2 second loop
      // that travels 4 units adds 1 unit at full weight. Rotation is untouched on this branch.
      float scale = dt * w / duration * (inverse ? -1.0f : 1.0f);
      for (int i = 0; i < 3; ++i) translation[i] += scale * LoadAt<float>(&group->LoopTranslation[i]);
    }
    return;
  }
  // Splits a clock into whole loops and a place within one, going one loop further down for
  // negative clocks. With duration 1, 2.5 gives 2 loops and 0.5, while -0.25 gives -1 and 0.75.
  // The limits on k keep the integer cast defined for huge quotients.
  auto fold = [&](float x, int64_t* loops) {
    double q = static_cast<double>(x) / duration;
    double k = std::trunc(q);
    if (q < 0) k -= 1;
    k = k < -1e9 ? -1e9 : k > 1e9 ? 1e9 : k;
    *loops = static_cast<int64_t>(k);
    float folded = static_cast<float>(x - k * duration);
    return folded < 0.0f ? 0.0f : folded > duration ? duration : folded;
  };
  int64_t kHi, kLo;
  float xHi = fold(hi, &kHi), xLo = fold(lo, &kLo);
  const granny_transform_track* track = s->Binding->TrackBindings[0].SourceTrack;
  granny_sample_context context{};
  context.LocalDuration = duration;
  float p0[3], q0[4], p1[3], q1[4];
  context.LocalClock = xHi;
  context.FrameIndex = FrameIndex(s->Binding->ID.Animation, xHi);
  SampleRootPositionOrientation(context, track, p1, q1);
  context.LocalClock = xLo;
  context.FrameIndex = FrameIndex(s->Binding->ID.Animation, xLo);
  SampleRootPositionOrientation(context, track, p0, q0);
  float dP[3], dR[3], dq[4];
  for (int i = 0; i < 3; ++i) dP[i] = p1[i] - p0[i];
  // The relative turn becomes a rotation vector, whose components can be scaled, negated and
  // summed like the translation.
  MultiplyConjugateQuaternion(dq, q0, q1);
  QuaternionToRotationVector(dR, dq);
  // Across a loop seam the sampled difference lacks whole loops. With duration 1 and a root moving
  // 2 units per loop, lo 0.8 and hi 1.3 sample 1.6 and 0.6; the difference of -1 plus one loop of
  // 2 gives the real step of 1.
  if (int64_t wraps = kHi - kLo) {
    float loopT[3], loopR[3];
    GetRootTrackLoopDelta(s->Binding, loopT, loopR);
    for (int i = 0; i < 3; ++i) {
      dP[i] += static_cast<float>(wraps) * loopT[i];
      dR[i] += static_cast<float>(wraps) * loopR[i];
    }
  }
  if (inverse)
    for (int i = 0; i < 3; ++i) dP[i] = -dP[i], dR[i] = -dR[i];
  // Both deltas are turned by the first orientation key, and the translation is then turned back
  // by the orientation at the span's start. If the span starts on that key the two turns cancel
  // for the translation.
  if (!GrannyCurveIsIdentity(&track->OrientationCurve)) {
    float firstKey[4];
    const float identity[4] = {0, 0, 0, 1};
    GrannyCurveExtractKnotValue(&track->OrientationCurve, 0, firstKey, identity);
    RotateVectorByQuaternion(dP, firstKey);
    RotateVectorByQuaternion(dR, firstKey);
  }
  float conj[4] = {-q0[0], -q0[1], -q0[2], q0[3]};
  RotateVectorByQuaternion(dP, conj);
  for (int i = 0; i < 3; ++i) {
    translation[i] += w * dP[i];
    rotation[i] += w * dR[i];
  }
}

// Finds the stretch of local clock covered by the given seconds and adds the root's travel over it
// to the running sums. An early return leaves the sums and totalWeight untouched.
void AccumulateControlledAnimationRootMotion(granny_model_control_binding* b, float seconds,
                                             float* totalWeight, float* translation, float* rotation,
                                             bool inverse) {
  controlled_animation* s = State(b);
  if (s->AccumulationMode == 0 || !s->Binding) return;
  float w = GrannyComputeControlWeight(b->Control);
  if (!(w > 0.001f)) return;
  if (s->Binding->TrackBindingCount == 0 || !s->Binding->TrackBindings[0].SourceTrack) return;
  granny_control* control = b->Control;
  float duration = GrannyGetControlLoopDuration(control);
  if (!(duration > 0.00001f)) return;
  float hi = GrannyAdvanceControlLocalClock(control);
  float lo = hi - seconds * GrannyReadControlSpeed(control);
  // A backward span is put in rising order and its sense flipped, so an inverse request on a
  // backward control counts forward again. A clock going from 0.5 to 0.4 becomes 0.4 .. 0.5 with
  // inverse toggled.
  if (lo > hi) {
    std::swap(lo, hi);
    inverse = !inverse;
  }
  bool under = false, over = false;
  GrannyGetControlLoopState(control, &under, &over);
  // Where the control does not loop there is no motion past that end, so the span is cut: -0.1 ..
  // 0.2 becomes 0 .. 0.2. Looping spans stay whole and are folded later.
  if (!under) {
    if (hi < 0.0f) return;
    if (lo < 0.0f) lo = 0.0f;
  }
  if (!over) {
    if (lo > duration) return;
    if (hi > duration) hi = duration;
  }
  AccumulateRootMotionSpan(s, lo, hi, duration, w, inverse, translation, rotation);
  *totalWeight += w;
}

// The pointer is cleared because the other callbacks test it and do nothing once it is null.
void ReleaseControlledAnimationBinding(granny_model_control_binding* b) {
  ReleaseAnimationBindingUse(State(b)->Binding);
  State(b)->Binding = nullptr;
}

bool IsControlledAnimationRebased(granny_model_control_binding* b) {
  return State(b)->Binding && State(b)->Binding->Retargeter;
}
bool IsControlledAnimationMirrored(granny_model_control_binding* b) {
  return State(b)->Binding && State(b)->MirrorSpecification;
}

// The order must follow the fields of the callback struct. The filled first slot is how
// GrannySetControlModelMask and GetControlBindingAnimationBinding tell this kind of binding from a
// pose.
const granny_model_control_callbacks ControlledAnimationCallbacks = {
    GetState,
    nullptr,
    nullptr,
    InitControlledAnimationBinding,
    AccumulateControlledAnimation,
    BuildControlledAnimationWorldPose,
    AccumulateControlledAnimationRootMotion,
    ReleaseControlledAnimationBinding,
    IsControlledAnimationRebased,
    IsControlledAnimationMirrored,
};

bool EntryValid(const granny_controlled_animation_builder* builder, int32_t index) {
  if (!builder || index < 0 || index >= builder->TrackGroupCount) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return false;
  }
  return true;
}

}  // namespace

// Bit 0 wins over bit 2: flags of 5 give 1, 4 gives 2 and 2 gives 0.
int32_t AccumulationModeOf(const granny_track_group* group) {
  uint32_t low = static_cast<uint32_t>(group->AccumulationFlags) & 0xFFFF;
  return (low & 1) ? 1 : (low & 4) ? 2 : 0;
}

void GetLODFadeWindow(float allowedError, float* start, float* inverseWidth) {
  if (allowedError > 0.0f) {
    *start = GrannyGetLODFadeFraction() * allowedError;
    *inverseWidth = 1.0f / (allowedError - *start);
  } else {
    *start = *inverseWidth = 0.0f;
  }
}

// The builder and its entries share one block, so a single free at the close releases both. The
// animation is held by pointer and read again then.
granny_controlled_animation_builder* GrannyOpenAnimationBuilder(float startClock,
                                                                const granny_animation* animation) {
  if (!animation) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return nullptr;
  }
  granny_aggr_alloc aggregate;
  AggregateInit(&aggregate, __FILE__, __LINE__);
  AggregateSetAlignment(&aggregate, 8);
  void* record = nullptr;
  uint64_t at = AggregatePushPiece(&aggregate, &record, sizeof(granny_controlled_animation_builder));
  AggregatePushArray(&aggregate, at, offsetof(granny_controlled_animation_builder, TrackGroups),
                     offsetof(granny_controlled_animation_builder, TrackGroupCount),
                     animation->TrackGroupCount, sizeof(controlled_animation_builder_entry));
  // Later steps rely on the zeros: a null Control makes the close create one, and a null Instance
  // makes it skip the group.
  AggregateZeroFill(&aggregate);
  if (!AggregateAllocate(&aggregate, SourceStem(__FILE__), __LINE__, GrannyAllocationTemporary))
    return nullptr;
  auto* builder = static_cast<granny_controlled_animation_builder*>(record);
  builder->StartClock = startClock;
  builder->Animation = animation;
  for (int32_t i = 0; i < builder->TrackGroupCount; ++i) {
    controlled_animation_builder_entry& e = builder->TrackGroups[i];
    InitBindingIdentifier(&e.ID, animation, i);
    const granny_track_group* group = LoadAt<granny_track_group*>(animation->TrackGroups + i);
    e.AccumulationMode = group ? AccumulationModeOf(group) : 0;
    // Negative tells the close to leave the binding's level-of-detail errors alone.
    e.LODErrorScale = -1.0f;
  }
  return builder;
}

// The identifier's model has to change together with the instance, as the animation binding is
// acquired by that identifier. A null instance unbinds the entry.
void GrannyBindBuilderTrackGroup(granny_controlled_animation_builder* builder, int32_t index,
                                 granny_model_instance* instance) {
  if (!EntryValid(builder, index)) return;
  builder->TrackGroups[index].Instance = instance;
  builder->TrackGroups[index].ID.OnModel = instance ? instance->SourceModel : nullptr;
}

// The pointer passes on into the playing binding, so the mask must live as long as that does.
void GrannySetBuilderTrackMask(granny_controlled_animation_builder* builder, int32_t index,
                               const granny_track_mask* mask) {
  if (EntryValid(builder, index)) builder->TrackGroups[index].TrackMask = mask;
}

void GrannySetBuilderNamePatterns(granny_controlled_animation_builder* builder, int32_t index,
                                  const char* trackPattern, const char* bonePattern) {
  if (!EntryValid(builder, index)) return;
  builder->TrackGroups[index].ID.TrackPattern = trackPattern;
  builder->TrackGroups[index].ID.BonePattern = bonePattern;
}

// Needs the instance bound first, since values are checked against its skeleton. There must be one
// value per transform track, from -1 to BoneCount - 1: for 2 tracks and 3 bones, -1 and 2 pass, 0
// and 3 do not. A refused mapping leaves the earlier one in place.
void GrannySetBuilderTrackMapping(granny_controlled_animation_builder* builder, int32_t index,
                                  const int32_t* mapping, int32_t count) {
  if (!EntryValid(builder, index)) return;
  controlled_animation_builder_entry& e = builder->TrackGroups[index];
  const granny_track_group* group = GetBindingTrackGroup(e.ID);
  bool ok = e.Instance && e.Instance->Skeleton && group && mapping && count == group->TransformTrackCount;
  for (int32_t i = 0; ok && i < count; ++i)
    ok = mapping[i] >= -1 && mapping[i] < e.Instance->Skeleton->BoneCount;
  if (!ok) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return;
  }
  e.ID.TrackMapping = mapping;
}

// Frees the builder on success and failure alike, so it must not be used afterwards. The checks
// that fail the whole call come before the first binding is made; after that a group that cannot
// be bound is only logged, and the control may drive fewer instances than asked.
granny_control* GrannyCloseAnimationBuilder(granny_controlled_animation_builder* builder) {
  if (!builder) return nullptr;
  const granny_animation* animation = builder->Animation;
  granny_control* control = builder->Control;
  auto fail = [&](bool parameter) {
    if (parameter) ANIM_PARAMETER_CHECK(AnimationLogMessage);
    GrannyReleaseControl(control);
    ANIM_FREE(builder);
    return nullptr;
  };
  if (!control) {
    control = GrannyNewControl(builder->StartClock, animation->Duration);
    if (!control) {
      ANIM_ERROR(AnimationLogMessage, "Unable to create control");
      return fail(false);
    }
  }
  if (animation->Flags & 0x1) {
    if (animation->DefaultLoopCount < 0) return fail(true);
    GrannyChangeControlLoopCount(control, animation->DefaultLoopCount);
  }
  if (animation->Flags & 0x2) GrannySetControlClampedEnds(control, true);
  float duration = GrannyGetControlLoopDuration(control);
  // A control already in the builder may have its own duration, so the loop is checked against the
  // animation; a NaN fails too.
  if (!(duration >= 0.0f) || duration > animation->Duration) return fail(true);
  for (int32_t i = 0; i < builder->TrackGroupCount; ++i) {
    controlled_animation_builder_entry& e = builder->TrackGroups[i];
    if (!e.Instance) continue;
    granny_model_control_binding* b = CreateModelControlBinding(&ControlledAnimationCallbacks, control,
                                                                e.Instance, GrannyIsControlOn(control), &e);
    if (!b) {
      ANIM_ERROR(AnimationLogMessage, "Unable to bind track group");
      continue;
    }
    if (e.LODErrorScale >= 0.0f) ApplyTrackGroupLODErrors(State(b)->Binding, e.LODErrorScale);
  }
  ANIM_FREE(builder);
  return control;
}

// Picks the track group by the model's name and sets the error scale to 1, so level-of-detail
// errors are applied, which a freshly opened entry leaves out.
granny_control* GrannyStartControlledAnimation(float startClock, const granny_animation* animation,
                                               granny_model_instance* instance) {
  if (!animation || !instance) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return nullptr;
  }
  int32_t index = -1;
  if (!FindTrackGroupForModel(animation, instance->SourceModel->Name, &index)) {
    ANIM_WARNING(AnimationLogMessage,
                 "Unable to find matching track_group for Model: \"%s\" in Animation: \"%s\"\n",
                 instance->SourceModel->Name, animation->Name);
    return nullptr;
  }
  granny_controlled_animation_builder* builder = GrannyOpenAnimationBuilder(startClock, animation);
  if (!builder) return nullptr;
  GrannyBindBuilderTrackGroup(builder, index, instance);
  builder->TrackGroups[index].LODErrorScale = 1.0f;
  return GrannyCloseAnimationBuilder(builder);
}

// The first binding found on the instance decides the result, and its kind is told by which getter
// its callbacks offer. The mask is kept by pointer and must outlive its use; null removes the
// masking.
bool GrannySetControlModelMask(granny_control* control, granny_model_instance* instance,
                               const granny_track_mask* mask) {
  if (!instance) {
    ANIM_PARAMETER_CHECK(AnimationLogMessage);
    return false;
  }
  for (auto* b = ControlBindingsBegin(control); b != ControlBindingsEnd(control); b = b->ControlNext) {
    if (b->ModelInstance != instance) continue;
    if (b->Callbacks->GetControlledAnimation) {
      static_cast<controlled_animation*>(b->Callbacks->GetControlledAnimation(b))->ModelMask = mask;
      return true;
    }
    if (b->Callbacks->GetControlledPose) {
      static_cast<controlled_pose*>(b->Callbacks->GetControlledPose(b))->ModelMask = mask;
      return true;
    }
    return false;
  }
  return false;
}

granny_animation_binding* GetControlBindingAnimationBinding(granny_model_control_binding* binding) {
  if (!binding->Callbacks->GetControlledAnimation) return nullptr;
  return static_cast<controlled_animation*>(binding->Callbacks->GetControlledAnimation(binding))->Binding;
}

// A binding without an animation getter, such as a pose, yields null, which is passed on as it is.
void StoreControlLODErrors(granny_control* control, float scale, bool raiseOnly) {
  if (!control) return;
  for (auto* b = ControlBindingsBegin(control); b != ControlBindingsEnd(control); b = b->ControlNext)
    StoreBindingLODErrors(GetControlBindingAnimationBinding(b), scale, raiseOnly);
}

}  // namespace animation
