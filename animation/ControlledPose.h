// Controlled poses: a fixed local pose played on a model instance under a control, weighted, eased and
// masked like an animation.
#pragma once

#include "animation/AnimationBinding.h"
#include "animation/ModelInstance.h"

namespace animation {

// The state of a controlled pose inside its model-control binding. The pose stays the caller's: it must
// outlive the binding, and changes to its slots between frames play.
struct controlled_pose {
  granny_local_pose* LocalPose;
  const granny_track_mask* ModelMask;  // by skeleton bone, or null
};

granny_control* GrannyStartControlledPose(float startClock, float duration, granny_local_pose* pose,
                                          granny_model_instance* instance, const granny_track_mask* modelMask);
// The pose a controlled-pose binding plays, or null for other kinds of binding.
granny_local_pose* GetControlBindingLocalPose(granny_model_control_binding* binding);

}  // namespace animation
