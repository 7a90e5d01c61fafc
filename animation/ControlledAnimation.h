// Controlled animations: an animation's tracks played on model instances under one control.
#pragma once

#include "animation/AnimationBinding.h"

namespace animation {

struct granny_mirror_specification;

// The state of a controlled animation inside its model-control binding.
struct controlled_animation {
  // Holds one use, given back by the release callback, which leaves null here.
  granny_animation_binding* Binding;
  int32_t AccumulationMode;  // 0 none, 1 constant motion, 2 motion read from the root track
  // Indexed by source track, whereas ModelMask goes by skeleton bone; null in either means a
  // weight of 1.
  const granny_track_mask* TrackMask;
  const granny_track_mask* ModelMask;
  // Non-null sends pose accumulation through the instance's mirror cache.
  const granny_mirror_specification* MirrorSpecification;
};

struct controlled_animation_builder_entry {
  // If set, it is used instead of acquiring a binding by ID.
  granny_animation_binding* Binding;
  granny_animation_binding_identifier ID;
  granny_model_instance* Instance;
  int32_t AccumulationMode;
  // Negative leaves the level-of-detail errors of the binding as they are.
  float LODErrorScale;
  const granny_track_mask* TrackMask;
  const granny_track_mask* ModelMask;
  const granny_mirror_specification* MirrorSpecification;
};

struct granny_controlled_animation_builder {
  // Null makes the close create a control; one supplied here is released if the close fails.
  granny_control* Control;
  float StartClock;
  const granny_animation* Animation;
  int32_t TrackGroupCount;
  controlled_animation_builder_entry* TrackGroups;
};

granny_control* GrannyStartControlledAnimation(float startClock, const granny_animation* animation,
                                               granny_model_instance* instance);
granny_controlled_animation_builder* GrannyOpenAnimationBuilder(float startClock,
                                                                const granny_animation* animation);
void GrannyBindBuilderTrackGroup(granny_controlled_animation_builder* builder, int32_t index,
                                 granny_model_instance* instance);
void GrannySetBuilderTrackMask(granny_controlled_animation_builder* builder, int32_t index,
                               const granny_track_mask* mask);
void GrannySetBuilderNamePatterns(granny_controlled_animation_builder* builder, int32_t index,
                                  const char* trackPattern, const char* bonePattern);
// Call after GrannyBindBuilderTrackGroup, whose instance supplies the bone count for the check.
void GrannySetBuilderTrackMapping(granny_controlled_animation_builder* builder, int32_t index,
                                  const int32_t* mapping, int32_t count);
// Consumes the builder, whether or not a control comes back.
granny_control* GrannyCloseAnimationBuilder(granny_controlled_animation_builder* builder);
bool GrannySetControlModelMask(granny_control* control, granny_model_instance* instance,
                               const granny_track_mask* mask);
granny_animation_binding* GetControlBindingAnimationBinding(granny_model_control_binding* binding);
// StoreBindingLODErrors for the animation binding of every model the control plays on.
void StoreControlLODErrors(granny_control* control, float scale, bool raiseOnly);
void GetLODFadeWindow(float allowedError, float* start, float* inverseWidth);
int32_t AccumulationModeOf(const granny_track_group* group);

}  // namespace animation
