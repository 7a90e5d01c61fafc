// Reads arbitrary bytes as a model file and walks its whole object tree.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "animation/Convert.h"
#include "animation/FileInfo.h"

using namespace animation;

namespace {

uint64_t g_sink = 0;

void Walk(const granny_data_type_definition* type, void* object, int depth) {
  if (!object || depth > 32) return;
  granny_member_iterator it;
  for (IterateOverObject(type, object, &it); IteratorIsValid(&it); AdvanceIterator(&it)) {
    switch (it.Member->Kind) {
      case GrannyStringMember: {
        const char* text = static_cast<const char*>(IteratorObjectPointer(&it));
        if (text) g_sink += std::strlen(text);
        break;
      }
      case GrannyInlineMember:
      case GrannyReferenceMember:
      case GrannyVariantReferenceMember: {
        granny_member_iterator inner;
        IterateIntoMember(&it, &inner);
        if (IteratorIsValid(&inner)) Walk(inner.Member, inner.Address, depth + 1);
        break;
      }
      case GrannyReferenceToArrayMember:
      case GrannyReferenceToVariantArrayMember:
      case GrannyArrayOfReferencesMember: {
        granny_member_iterator elements;
        IterateOverSubMembers(&it, &elements);
        for (int32_t i = 0; IteratorIsValid(&elements) && i < 64; ++i, AdvanceIterator(&elements)) {
          granny_member_iterator element;
          IterateOverElement(&elements, &element);
          if (IteratorIsValid(&element)) Walk(element.Member, element.Address, depth + 1);
          else if (elements.Mode == IterateArrayOfObjects && elements.ElementSize > 0) g_sink += *elements.Address;
        }
        break;
      }
      default:
        g_sink += *it.Address;
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  granny_file* file = GrannyReadFileFromMemory(static_cast<int32_t>(size), data);
  if (!file) return 0;
  granny_file_info* info = GrannyGetFileInfoTree(file);
  if (info) Walk(GrannyFileInfoType, info, 0);
  GrannyReleaseFile(file);
  return 0;
}
