#pragma once
// A light in the classic fixed-function layout (104 bytes): the records of the light registry and the two
// directional lights of the mesh module share it.
#include <cstdint>

struct SLightColor {
  float r, g, b, a;
};

struct SLightVector {
  float x, y, z;
};

struct SLightRecord {
  int32_t type;  // 1 point, 2 spot, 3 directional
  SLightColor diffuse;
  SLightColor specular;
  SLightColor ambient;
  SLightVector position;
  SLightVector direction;
  float range;
  float falloff;
  float attenuation0;
  float attenuation1;
  float attenuation2;
  float theta;
  float phi;
};
static_assert(sizeof(SLightRecord) == 104, "light records keep the 104-byte layout");
