#pragma once
// Entry points of the mesh render module that the render state calls. The module itself lives with the
// other render modules; only what this library needs is declared here.

namespace quorvan::bgfx_mesh {

// Six vec4: for each of up to three point lights (position x, y, z, range) then (r, g, b, 0).
// A range of 0 marks an unused slot.
void SetPointLights(const float block[6][4]);

}  // namespace quorvan::bgfx_mesh
