#include "animation/Mesh.h"

#include <cstring>

#include "animation/Convert.h"

namespace animation {

namespace {

bool IsThreeFloats(const granny_data_type_definition* m) {
  return m->Kind == GrannyReal32Member && m->Width == 3;
}
bool IsOneWord(const granny_data_type_definition* m) {
  return m->Kind == GrannyUInt32Member && m->Width == 0;
}

bool IsDirectionName(const char* name) {
  return FindSubstringNoCase(name, "normal") || FindSubstringNoCase(name, "tangent");
}

}  // namespace

bool ConvertPackedDirectionMember(const granny_data_type_definition* sourceMember, const void* sourceValue,
                                  const granny_data_type_definition* destinationMember,
                                  void* destinationValue) {
  if (!sourceMember || !destinationMember || !IsDirectionName(sourceMember->Name)) return false;
  if (IsThreeFloats(sourceMember) && IsOneWord(destinationMember)) {
    float direction[3];
    std::memcpy(direction, sourceValue, sizeof(direction));
    uint32_t word = 0;
    GrannyPackUnitVector10(direction, &word);
    std::memcpy(destinationValue, &word, sizeof(word));
    return true;
  }
  if (IsOneWord(sourceMember) && IsThreeFloats(destinationMember)) {
    uint32_t word = 0;
    std::memcpy(&word, sourceValue, sizeof(word));
    float direction[3];
    GrannyUnpackUnitVector10(word, direction);
    std::memcpy(destinationValue, direction, sizeof(direction));
    return true;
  }
  return false;
}

}  // namespace animation
