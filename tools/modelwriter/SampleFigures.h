#pragma once
// The sample's bodies: a figure with a head, a body, two arms and two legs, and a wolf on four legs with
// a head and a tail, each part a box skinned to its own bone so that the motions move the limbs; and the
// motions each plays (waiting, walking, attacking, taking a hit and dying).
#include <cstdint>
#include <string>
#include <vector>

namespace sample_figures {

// The figure's bones: "Bip01" at its feet, "Bip01 Spine" at its hips, "Bip01 Spine2" at its chest, "Bip01
// Head", "Bip01 L UpperArm" and "Bip01 R UpperArm" at its shoulders, "Bip01 R Hand" at the end of its right
// arm (where a weapon hangs), "Bip01 L Thigh" and "Bip01 R Thigh" at its hips; it faces -y and is 200 units
// tall. Its texture is "character.png", which `detail` bands of colour split from the feet to the head.
std::vector<uint8_t> FigureFile(int32_t detail);

// The wolf's bones: "Bip01" at its feet, "Bip01 Spine" in its body, "Bip01 Head", four legs ("Bip01 L
// Thigh", "Bip01 R Thigh", "Bip01 L Calf", "Bip01 R Calf": front left and right, back left and right) and
// "Bip01 Tail"; it faces -y, stands 70 units tall and is 130 long. Its texture is "wolf.png".
std::vector<uint8_t> WolfFile();

// Turn: the body turns a little about its spine, for the motions the sample gives no motion of their own.
enum class EMotion { Wait, Walk, Attack, Damage, Dead, Turn };
// A motion of the figure or of the wolf. The walk moves the root `stride` units along -y over its second,
// the motion's own movement.
std::vector<uint8_t> FigureMotionFile(EMotion motion, float stride = 150.0f);
std::vector<uint8_t> WolfMotionFile(EMotion motion, float stride = 150.0f);

}  // namespace sample_figures
