#pragma once
// Entry points of the render modules that the renderer start-up, its frame cycle and the render state call.
// The modules themselves live in render/modules/.
#include <cstdint>

#include "core/MathHelpers.h"

namespace quorvan::bgfx_ui {

// True between the start and the end of a frame, outside the 3D scene block.
bool IsFrameOpen();
// Free GPU memory in bytes as the renderer reports it; 0 when unknown.
uint32_t GetAvailableGpuMemory();

}  // namespace quorvan::bgfx_ui

namespace quorvan::bgfx_terrain {

bool Initialize();
void Shutdown();
// Sets the rectangles of the sky, cloud and world views and the sky view's clear.
void BeginFrame(uint16_t width, uint16_t height);
// A terrain patch was drawn since the frame began.
bool WasDrawn();

}  // namespace quorvan::bgfx_terrain

namespace quorvan::bgfx_scene {

// 32 bytes: position, colour as 0xAARRGGBB, two texture coordinate pairs.
struct SurfaceVertex {
  float x, y, z;
  uint32_t color;
  float u0, v0, u1, v1;
};
static_assert(sizeof(SurfaceVertex) == 32, "surface vertices are 32 bytes");

bool Initialize();
void Shutdown();
void BeginFrame();
void EndFrame();
void SetViewTransform(uint16_t viewId, const Matrix4& view, const Matrix4& projection);
// kind: 0 line list, 1 line strip, 3 triangle strip, 4 point list, anything else a triangle list.
void DrawDebugLines(const SurfaceVertex* vertices, uint32_t count, const Matrix4& world, int kind);

}  // namespace quorvan::bgfx_scene

namespace quorvan::bgfx_mesh {

bool Initialize();
void Shutdown();
void BeginFrame();
void EndFrame();
void BeginScene();
void EndScene();
// Six vec4: for each of up to three point lights (position x, y, z, range) then (r, g, b, 0).
// A range of 0 marks an unused slot.
void SetPointLights(const float block[6][4]);
// The point lights the next draws receive, in the same layout.
void GetPointLights(float block[6][4]);

}  // namespace quorvan::bgfx_mesh

namespace quorvan::bgfx_shadow {

bool Initialize();
void Shutdown();
void BeginFrame();

}  // namespace quorvan::bgfx_shadow
