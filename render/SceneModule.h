#pragma once
// Entry points of the renderer layer and the scene render module that the 3D debug primitives call. The
// modules live with the other render modules; only what this library needs is declared here.
#include <cstdint>

#include "core/MathHelpers.h"

namespace quorvan::bgfx_ui {

// True between the start and the end of a frame, outside the 3D scene block.
bool IsFrameOpen();

}  // namespace quorvan::bgfx_ui

namespace quorvan::bgfx_scene {

// 32 bytes: position, colour as 0xAARRGGBB, two texture coordinate pairs.
struct SurfaceVertex {
  float x, y, z;
  uint32_t color;
  float u0, v0, u1, v1;
};
static_assert(sizeof(SurfaceVertex) == 32, "surface vertices are 32 bytes");

void SetViewTransform(uint16_t viewId, const Matrix4& view, const Matrix4& projection);
// kind: 0 line list, 1 line strip, 3 triangle strip, 4 point list, anything else a triangle list.
void DrawDebugLines(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world, int kind);

}  // namespace quorvan::bgfx_scene
