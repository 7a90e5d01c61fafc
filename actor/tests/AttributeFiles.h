/*
 * Turns lists of records and meshes into the bytes of an attribute file, so that a test can load
 * one without keeping it on disk. Callers fill the two public vectors, and Build writes the
 * header, the two counts, the records and then the meshes. Nothing is checked, so a record whose
 * values do not suit its type is written as it stands.
 */
#pragma once
// Builds ".mdatr" attribute files for the tests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/MathHelpers.h"

class CAttributeFileBuilder {
 public:
  struct SRecord {
    uint32_t type = 2;
    std::string name = "sphere";
    Vector3 position;
    std::vector<float> values = {10.0f};  // as many as the type carries
    Vector4 rotation{0, 0, 0, 1};
  };
  struct SMesh {
    std::string name = "floor";
    std::vector<Vector3> positions;
  };

  std::vector<SRecord> records;
  std::vector<SMesh> meshes;

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out(14, 0);
    // The magic is 13 characters and byte 13 stays zero, which puts the counts at offsets 14 and
    // 18.
    std::memcpy(out.data(), "AttributeData", 13);
    U32(out, uint32_t(records.size()));
    U32(out, uint32_t(meshes.size()));
    for (const SRecord& r : records) {
      U32(out, r.type);
      Chars(out, r.name, 32);
      F32(out, r.position.x), F32(out, r.position.y), F32(out, r.position.z);
      for (float v : r.values) F32(out, v);
      F32(out, r.rotation.x), F32(out, r.rotation.y), F32(out, r.rotation.z), F32(out, r.rotation.w);
    }
    for (const SMesh& m : meshes) {
      Chars(out, m.name, 32);
      U32(out, uint32_t(m.positions.size()));
      for (const Vector3& p : m.positions) F32(out, p.x), F32(out, p.y), F32(out, p.z);
    }
    return out;
  }

  static void U32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  static void F32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(out, v);
  }
  static void Chars(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    // A name of width characters or more fills the field and leaves no terminating zero.
    for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
  }
};
