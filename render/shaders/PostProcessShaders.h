/*
 * Holds the GLSL source of one full program: kVertex hands the texture coordinate on, and
 * kFragment turns the previous image into the output colour. The kind selects a single branch for
 * each pixel, and the strength is applied after it, whichever branch ran. The two stages are
 * linked by the name v_texcoord, which must stay the same in both.
 */
#pragma once
// Shaders of the post-process passes. The fragment shader reads the previous image (s_postScene) with the
// texel size u_postTexel.xy and the effect u_postEffect: x kind, y seconds since the effect began,
// z underwater blend, w strength. Its CPU twin is PostProcessReference.h.
namespace quorvan::post_shaders {

// Positions must already be in clip space, since no matrix is applied.
inline constexpr const char* kVertex = R"(#version 450 core
in vec3 a_position;
in vec2 a_texcoord0;
out vec2 v_texcoord;
void main() {
  gl_Position = vec4(a_position, 1.0);
  v_texcoord = a_texcoord0;
}
)";

// The kind is a float compared at half-integers, so 0 to 3 pick the four effects and 3.5 or more
// passes the colour through. In the first branch c is read again at the displaced point, so alpha
// moves with the picture. Offset reads can leave 0..1 near the borders; they match the CPU version
// only if the sampler clamps. T.x must not be 0, because the aspect divides by it.
inline constexpr const char* kFragment = R"(#version 450 core
in vec2 v_texcoord;
out vec4 o_color;
uniform sampler2D s_postScene;
uniform vec4 u_postTexel;
uniform vec4 u_postEffect;

float smoothUnit(float v) { return v * v * (3.0 - 2.0 * v); }

float ring(float d, float inner, float innerScale, float outer, float outerScale) {
  return clamp(smoothUnit(clamp((d - inner) * innerScale, 0.0, 1.0)) -
               smoothUnit(clamp((d - outer) * outerScale, 0.0, 1.0)), 0.0, 1.0);
}

void main() {
  vec2 p = v_texcoord;
  vec2 T = u_postTexel.xy;
  float kind = u_postEffect.x;
  float t = u_postEffect.y;
  float u = u_postEffect.z;
  vec4 c = texture(s_postScene, p);
  vec3 colour;
  if (kind < 0.5) {
    float a = sin(p.y * 42.0 + t * 1.8) * T.x * u;
    float b = sin(p.x * 31.0 - t * 1.3) * T.y * u;
    vec2 q = p + vec2(3.0 * a, 2.0 * b);
    c = texture(s_postScene, q);
    float d = T.x * u * 1.5;
    vec3 split = vec3(texture(s_postScene, q + vec2(d, 0.0)).r, c.g, texture(s_postScene, q - vec2(d, 0.0)).b);
    split += sin((p.x + p.y) * 38.0 + t * 2.2) * u * 0.025;
    colour = mix(c.rgb, split * vec3(0.62, 0.86, 1.08), u * 0.68);
  } else if (kind < 1.5) {
    vec2 centre1 = vec2(0.18, 1.12 - 1.35 * fract(t * 0.08));
    vec2 centre2 = vec2(0.72, 1.2 - 1.45 * fract(t * 0.11 + 0.31));
    float aspect = T.y / T.x;
    vec2 d1 = vec2((p.x - centre1.x) * aspect, p.y - centre1.y);
    vec2 d2 = vec2((p.x - centre2.x) * aspect, p.y - centre2.y);
    float r1 = ring(dot(d1, d1), 0.000152, 12500.0, 0.000312, 11363.6);
    float r2 = ring(dot(d2, d2), 0.0002204, 8620.69, 0.0004524, 7836.99);
    float m = min(r1 + r2, 1.0);
    colour = clamp(c.rgb + m * u * vec3(0.1624, 0.2296, 0.28), 0.0, 1.0);
  } else if (kind < 2.5) {
    float f = clamp(t * 0.2, 0.0, 1.0);
    float grey = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    vec3 g = c.rgb + f * (vec3(grey) - c.rgb);
    float v = smoothUnit(clamp((length(p - vec2(0.5)) - 0.3) * 2.38095, 0.0, 1.0));
    colour = g * (1.0 - 0.75 * f * v);
  } else if (kind < 3.5) {
    vec3 n = texture(s_postScene, p + vec2(T.x, 0.0)).rgb + texture(s_postScene, p - vec2(T.x, 0.0)).rgb +
             texture(s_postScene, p + vec2(0.0, T.y)).rgb + texture(s_postScene, p - vec2(0.0, T.y)).rgb;
    colour = clamp(c.rgb * 1.72 - n * 0.18, 0.0, 1.0);
  } else {
    colour = c.rgb;
  }
  o_color = vec4(clamp(colour * u_postEffect.w, 0.0, 1.0), c.a);
}
)";

}  // namespace quorvan::post_shaders
