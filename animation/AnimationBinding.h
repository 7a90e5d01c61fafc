// Animation bindings: which transform track drives each bone of a model, how its curves are sampled, and
// the runtime-wide cache that shares bindings between controls. Also the track group searches they use.
#pragma once

#include "animation/Control.h"
#include "animation/File.h"

namespace animation {

struct granny_retargeter;

struct granny_track_mask {
  float DefaultWeight;
  int32_t WeightCount;
  float* Weights;
};
float GetTrackMaskWeight(const granny_track_mask* mask, int32_t index);

bool FindTrackGroupForModel(const granny_animation* animation, const char* modelName, int32_t* index);
bool FindTrackByName(const granny_track_group* group, const char* name, int32_t* index);
bool FindTrackByRule(const granny_track_group* group, const char* name, const char* trackPattern,
                     int32_t* index);
bool FindVectorTrack(const granny_track_group* group, const char* name, uint32_t trackKey, int32_t* index);
bool TrackHasKeyframedCurve(const granny_transform_track* track);
void GetTrackGroupFlags(const granny_track_group* group, uint32_t* low, int32_t* high);

struct granny_animation_binding_identifier {
  const granny_animation* Animation;
  int32_t SourceTrackGroupIndex;
  const char* TrackPattern;
  const char* BonePattern;
  const int32_t* TrackMapping;
  const granny_model* OnModel;
  const granny_model* FromBasis;
  const granny_model* ToBasis;
};
void InitBindingIdentifier(granny_animation_binding_identifier* identifier, const granny_animation* animation,
                           int32_t trackGroupIndex);
int32_t CompareBindingIdentifiers(const granny_animation_binding_identifier& a,
                                  const granny_animation_binding_identifier& b);

// What sampling needs to know of the clock of the control that plays a track.
struct granny_sample_context {
  float LocalClock;
  float LocalDuration;
  int32_t UnderflowLoop;
  int32_t OverflowLoop;
  int32_t FrameIndex;
};

enum bound_curve_kind : uint8_t {
  CurveKindIdentity = 0,
  CurveKindConstant = 1,
  CurveKindKeyframed = 2,
  CurveKindSpline = 3
};

struct granny_bound_transform_track;
using track_sampler = void (*)(const granny_sample_context& context,
                               const granny_bound_transform_track& bound, const granny_transform& rest,
                               const float* parent, float* world);

struct granny_bound_transform_track {
  int16_t SourceTrackIndex;
  uint8_t QuaternionMode;
  uint8_t CurveKinds;  // position bits 0-1, orientation 2-3, scale-shear 4-5
  const granny_transform_track* SourceTrack;
  track_sampler Sampler;
  float LODError;
  granny_transform LODTransform;
};

struct granny_animation_binding {
  granny_animation_binding_identifier ID;
  granny_retargeter* Retargeter;  // set when the binding carries its animation onto another skeleton
  int32_t TrackBindingCount;
  granny_bound_transform_track* TrackBindings;
  int32_t UsedBy;
  granny_animation_binding* PreviousUnused;
  granny_animation_binding* NextUnused;
};

struct animation_binding_cache_counts {
  int32_t Bindings, InUse, Built, Freed;
};

granny_animation_binding* AcquireAnimationBinding(const granny_animation_binding_identifier& identifier);
granny_animation_binding* AddAnimationBindingUse(granny_animation_binding* binding);
void ReleaseAnimationBindingUse(granny_animation_binding* binding);
void TrimUnusedAnimationBindings();
void FreeAnimationBinding(granny_animation_binding* binding);
void FlushAnimationBinding(granny_animation_binding* binding);
void FlushAllBindingsForAnimation(const granny_animation* animation);
void FlushAllUnusedAnimationBindings();
granny_animation_binding* FindAnimationBinding(const granny_animation_binding_identifier& identifier);
// The first cached binding whose identifier is not below the given one, in identifier order; null past
// the last.
granny_animation_binding* FindFirstBindingAtOrAfter(const granny_animation_binding_identifier& identifier);
// The cached bindings of one animation, in identifier order; null when there is none (more).
granny_animation_binding* FirstBindingOfAnimation(const granny_animation* animation);
granny_animation_binding* NextBindingOfAnimation(const granny_animation* animation,
                                                 const granny_animation_binding* binding);
// Every cached binding, in identifier order.
granny_animation_binding* GrannyFirstAnimationBinding();
granny_animation_binding* GrannyNextAnimationBinding(const granny_animation_binding* binding);
bool IsAnimationBindingInUse(const granny_animation* animation);
granny_animation_binding* GrannyFirstUnusedAnimationBinding();
granny_animation_binding* GrannyNextUnusedAnimationBinding(const granny_animation_binding* binding);
int32_t GrannyGetMaximumUnusedBindings();
animation_binding_cache_counts GetAnimationBindingCacheCounts();
const granny_track_group* GetBindingTrackGroup(const granny_animation_binding_identifier& identifier);
void ApplyTrackGroupLODErrors(granny_animation_binding* binding, float scale);
// Writes scale x each bound track's LOD error into the track group's error array (the reverse of
// ApplyTrackGroupLODErrors); with raiseOnly only where that is larger than the value there.
void StoreBindingLODErrors(const granny_animation_binding* binding, float scale, bool raiseOnly);
void GetRootTrackLoopDelta(const granny_animation_binding* binding, float* translation, float* rotation);

void SampleTrackTransform(const granny_sample_context& context, const granny_bound_transform_track& bound,
                          granny_transform* out);
// The sampler a bound track's curve kinds call for: one specialised on the three kinds, the general one
// (sample the transform, then compose it) when a curve is keyframed, the rest-transform one without a track.
track_sampler ChooseTrackSampler(const granny_bound_transform_track& bound);
track_sampler GeneralTrackSampler();
void SampleRootPositionOrientation(const granny_sample_context& context, const granny_transform_track* track,
                                   float* position, float* orientation);
// The sampler composing only a bone's scale-shear, for a root whose motion is taken out of the pose.
void SampleRootScaleShearOnly(const granny_sample_context& context, const granny_bound_transform_track& bound,
                              const float* parent, float* world);
void QuaternionToRotationVector(float* rotation, const float* q);

}  // namespace animation
