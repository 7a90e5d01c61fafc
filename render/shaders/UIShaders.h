#pragma once
// Shaders of the interface batch renderer: one vertex shader shared by the textured and the masked
// programs. Positions arrive in clip space already; the screen coordinate runs 0..1 across the back
// buffer with y downwards.
namespace quorvan::bgfx_ui::shaders {

inline constexpr const char* kUIVertex = R"(#version 450 core
in vec3 a_position;
in vec4 a_color0;
in vec2 a_texcoord0;
out vec4 v_color;
out vec2 v_texcoord;
out vec2 v_screen;
void main() {
  gl_Position = vec4(a_position.xy, a_position.z, 1.0);
  v_color = a_color0;
  v_texcoord = a_texcoord0;
  v_screen = vec2(a_position.x * 0.5 + 0.5, -a_position.y * 0.5 + 0.5);
}
)";

inline constexpr const char* kUITextured = R"(#version 450 core
in vec4 v_color;
in vec2 v_texcoord;
in vec2 v_screen;
out vec4 o_color;
uniform sampler2D s_uiTexture;
void main() { o_color = texture(s_uiTexture, v_texcoord) * v_color; }
)";

inline constexpr const char* kUIMasked = R"(#version 450 core
in vec4 v_color;
in vec2 v_texcoord;
in vec2 v_screen;
out vec4 o_color;
uniform sampler2D s_uiTexture;
uniform sampler2D s_uiMask;
uniform vec4 u_uiMaskRect;
void main() {
  vec2 maskCoord = v_screen * u_uiMaskRect.zw + u_uiMaskRect.xy;
  vec4 mask = texture(s_uiMask, maskCoord);
  vec4 texel = texture(s_uiTexture, v_texcoord);
  o_color = vec4(texel.rgb * v_color.rgb * mask.rgb, mask.a);
}
)";

}  // namespace quorvan::bgfx_ui::shaders
