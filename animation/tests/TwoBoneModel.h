// A model of two bones at rest at the origin (Root, and Arm hanging from it), one instance of it, and a
// local and a world pose of its size.
#pragma once

#include "animation/ModelInstance.h"

namespace animation {

struct two_bone_model {
  granny_bone Bones[2]{};
  granny_skeleton Skeleton{};
  granny_model Model{};
  granny_model_instance* Instance;
  granny_local_pose* Pose = GrannyCreateLocalPose(2);
  granny_world_pose* World = GrannyCreateWorldPose(2);
  two_bone_model() {
    const char* names[2] = {"Root", "Arm"};
    for (int i = 0; i < 2; ++i) {
      Bones[i].Name = const_cast<char*>(names[i]);
      Bones[i].ParentIndex = i - 1;
      MakeIdentityTransform(&Bones[i].LocalTransform);
      for (int k = 0; k < 4; ++k) Bones[i].InverseWorld4x4[k][k] = 1;
    }
    Skeleton.BoneCount = 2;
    Skeleton.Bones = Bones;
    Model.Name = const_cast<char*>("Hero");
    Model.Skeleton = &Skeleton;
    Instance = GrannyCreateModelInstance(&Model);
  }
  ~two_bone_model() {
    GrannyReleaseModelInstance(Instance);
    GrannyReleaseLocalPose(Pose);
    GrannyReleaseWorldPose(World);
  }
  two_bone_model(const two_bone_model&) = delete;
  two_bone_model& operator=(const two_bone_model&) = delete;
};

}  // namespace animation
