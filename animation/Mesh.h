// Mesh vertex members.
#pragma once

#include "animation/DataType.h"

namespace animation {

// Converts a direction member (a name containing "normal" or "tangent") between three floats and one
// packed 10:10:10 word. Returns false for any other pair, which the general conversion then handles.
bool ConvertPackedDirectionMember(const granny_data_type_definition* sourceMember, const void* sourceValue,
                                  const granny_data_type_definition* destinationMember,
                                  void* destinationValue);

}  // namespace animation
