/*
 * Holds GLSL pieces that are joined into whole programs, where a piece must come before the code
 * that uses it. kFog has to precede the tree, water, terrain and mesh fragment bodies, and
 * kShadowReceiver the tree, terrain and mesh ones. kSkinning goes before kMeshVertex and
 * kCasterVertex, which rely on its MODEL_MATRIX and skin(). Shadow data runs from kCasterFragment,
 * which packs depth into two colour channels, to shadowTexel, which joins them again; the two must
 * change together. Vertex outputs and fragment inputs are matched by name.
 */
#pragma once
// Shaders of the world modules: sky and clouds, effect geometry, tree surfaces, water, terrain, model
// meshes and the shadow casters. Fragment programs that receive the dynamic shadow append kShadowReceiver,
// and every fog uses kFog. Matrices follow the row-vector convention (see platform/bgfx/bgfx.h), so
// `M * v` in GLSL is v x M.
namespace quorvan::world_shaders {

// GLSL wants #version ahead of everything but comments and white space, so this goes first. A
// define such as SKINNED or TWO_SETS belongs after it and before the pieces that test it; the
// newline keeps such a define on its own line.
inline constexpr const char* kHeader = "#version 450 core\n";

// Fog factor: linear for a scale >= 0, exponential (scale = -density) below.
inline constexpr const char* kFog = R"(
float fogFactor(float depth, float start, float scale) {
  if (scale >= 0.0) return clamp((depth - start) * scale, 0.0, 1.0);
  return 1.0 - exp(max(depth, 0.0) * scale);
}
)";

// Dynamic shadow receiver: shadowAmount() gives (s, fade), shadowReceive() the light factor.
inline constexpr const char* kShadowReceiver = R"(
uniform mat4 u_shadowViewProjection;
uniform vec4 u_shadowRegion;
uniform vec4 u_shadowFilter;
uniform vec4 u_shadowClip;
uniform sampler2D s_dynamicShadow;
float shadowTexel(vec2 uv, float z) {
  vec4 t = texture(s_dynamicShadow, uv);
  float stored = t.r * (65280.0 / 65535.0) + t.g * (255.0 / 65535.0);
  return (stored < z ? 1.0 : 0.0) * t.b * (1.0 - t.a * u_shadowFilter.w);
}
vec2 shadowAmount(vec3 p) {
  if (u_shadowRegion.w == 0.0) return vec2(0.0);
  float rho = length(p.xy - u_shadowRegion.xy) * u_shadowRegion.z;
  if (rho >= 1.0) return vec2(0.0);
  vec4 q = u_shadowViewProjection * vec4(p, 1.0);
  float u = q.x * 0.5 + 0.5;
  float v = q.y * u_shadowClip.x + 0.5;
  float z = q.z * u_shadowClip.y + u_shadowClip.z;
  float o = u_shadowFilter.x;
  if (min(u, v) < o || max(u, v) > 1.0 - o || z <= 0.0 || z >= 1.0) return vec2(0.0);
  z -= u_shadowFilter.y;
  float c = shadowTexel(vec2(u, v), z);
  float edges = shadowTexel(vec2(u - o, v), z) + shadowTexel(vec2(u + o, v), z) +
                shadowTexel(vec2(u, v - o), z) + shadowTexel(vec2(u, v + o), z);
  float corners = shadowTexel(vec2(u - o, v - o), z) + shadowTexel(vec2(u + o, v - o), z) +
                  shadowTexel(vec2(u - o, v + o), z) + shadowTexel(vec2(u + o, v + o), z);
  float filtered = (4.0 * c + 2.0 * edges + corners) / 16.0;
  float s = c + u_shadowFilter.z * (filtered - c);
  float x = clamp((rho - 0.85) / 0.15, 0.0, 1.0);
  return vec2(s, 1.0 - x * x * (3.0 - 2.0 * x));
}
float shadowReceive(vec3 p) {
  vec2 a = shadowAmount(p);
  return 1.0 - a.x * a.y;
}
)";

// ---- scene module ----------------------------------------------------------------------------------------
inline constexpr const char* kSurfaceVertex = R"(
in vec3 a_position;
in vec4 a_color0;
in vec2 a_texcoord0;
in vec2 a_texcoord1;
uniform mat4 u_modelView;
uniform mat4 u_modelViewProj;
uniform mat4 u_model;
out vec4 v_color;
out vec2 v_texcoord0;
out vec2 v_texcoord1;
out float v_fogDepth;
out vec2 v_viewXY;
out vec3 v_world;
void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = u_modelViewProj * p;
  vec4 pv = u_modelView * p;
  v_fogDepth = -pv.z;
  v_viewXY = pv.xy;
  v_world = (u_model * p).xyz;
  v_color = a_color0;
  v_texcoord0 = a_texcoord0;
  v_texcoord1 = a_texcoord1;
}
)";

// Declares what kSurfaceVertex writes, plus the output o_color, for the backdrop, effect and tree
// bodies, which declare neither themselves. Names and types must follow kSurfaceVertex. The water
// program has its own list because its vertex shader writes fewer values.
inline constexpr const char* kSurfaceInputs = R"(
in vec4 v_color;
in vec2 v_texcoord0;
in vec2 v_texcoord1;
in float v_fogDepth;
in vec2 v_viewXY;
in vec3 v_world;
out vec4 o_color;
)";

// u_backdrop.x moves from the vertex colour (0) to the texture (1). With u_backdrop.y at 1 base
// cancels out, so x no longer matters and the result is t + (1 - t.a) x c: texel 0.6 with alpha
// 0.25 over colour 0.4 gives 0.6 + 0.75 x 0.4 = 0.9. The texel is not multiplied by its own alpha
// here. The output is opaque.
inline constexpr const char* kBackdropFragment = R"(
uniform vec4 u_backdrop;
uniform sampler2D s_backdrop;
void main() {
  vec4 t = texture(s_backdrop, v_texcoord0);
  vec3 c = v_color.rgb;
  vec3 base = c + u_backdrop.x * (t.rgb - c);
  o_color = vec4(base + u_backdrop.y * (t.rgb + (1.0 - t.a) * c - base), 1.0);
}
)";

// The mode arrives as a float and is rounded to the nearest integer; a value without a case gets
// the plain product. In mode 8 a vertex colour of 0.5 is neutral: 0.7 + 0.5 - 0.5 = 0.7. Alpha is
// the product of both alphas in every mode, even in 2 and 3, where the colour comes from one
// source.
inline constexpr const char* kEffectFragment = R"(
uniform vec4 u_effect;
uniform sampler2D s_backdrop;
void main() {
  vec4 t = texture(s_backdrop, v_texcoord0);
  vec3 c = v_color.rgb;
  int m = int(u_effect.x + 0.5);
  vec3 rgb;
  if (m == 2) rgb = c;
  else if (m == 3) rgb = t.rgb;
  else if (m == 5) rgb = 2.0 * t.rgb * c;
  else if (m == 6) rgb = 4.0 * t.rgb * c;
  else if (m == 8) rgb = t.rgb + c - 0.5;
  else rgb = t.rgb * c;
  o_color = vec4(clamp(rgb, 0.0, 1.0), t.a * v_color.a);
}
)";

// The alpha test comes first, so the early exit for u_foliage.y still respects the cut-out shape
// while writing zero colour and alpha. The test uses >=, so a reference of 0 drops fully
// transparent pixels. The blocker lowers alpha after the test and therefore never causes a
// discard. Fog is mixed in last, so neither the shadow texture nor the dynamic shadow darkens the
// fog colour.
inline constexpr const char* kTreeSurfaceFragment = R"(
uniform vec4 u_foliage;
uniform vec4 u_surfaceFog;
uniform vec4 u_surfaceBlocker;
uniform sampler2D s_backdrop;
uniform sampler2D s_surfaceShadow;
uniform sampler2D s_surfaceBlocker;
void main() {
  vec4 c = texture(s_backdrop, v_texcoord0) * v_color;
  if (u_foliage.x >= c.a) discard;
  if (u_foliage.y != 0.0) { o_color = vec4(0.0); return; }
  float a = c.a;
  if (u_surfaceBlocker.z != 0.0)
    a *= texture(s_surfaceBlocker, v_viewXY * u_surfaceBlocker.xy + 0.5).a;
  vec3 rgb = clamp(c.rgb * texture(s_surfaceShadow, v_texcoord1).rgb * shadowReceive(v_world), 0.0, 1.0);
  float f = fogFactor(v_fogDepth, u_foliage.z, u_foliage.w);
  o_color = vec4(rgb + f * (u_surfaceFog.rgb - rgb), a);
}
)";

// The offset u_waterSurface.y is added before both the projection and the fog depth, so the two
// agree on the moved surface. Texture coordinates come from x and y alone and do not slide when
// the height changes: a scale of 0.125 maps x = 16 to 2. There is no model matrix, so positions
// are already in world space.
inline constexpr const char* kWaterVertex = R"(
in vec3 a_position;
in vec4 a_color0;
uniform mat4 u_view;
uniform mat4 u_viewProj;
uniform vec4 u_waterSurface;
out vec4 v_color;
out vec2 v_texcoord0;
out float v_fogDepth;
void main() {
  vec4 p = vec4(a_position.xy, a_position.z + u_waterSurface.y, 1.0);
  gl_Position = u_viewProj * p;
  v_fogDepth = -(u_view * p).z;
  v_texcoord0 = vec2(a_position.x * u_waterSurface.x, -a_position.y * u_waterSurface.x);
  v_color = a_color0;
}
)";

// Opacity comes from the vertex alpha and is not changed by fog; the vertex rgb and the texture's
// alpha are unused. Fog start and scale share u_waterSurface with the vertex stage, which uses x
// and y. A start of 100 and scale of 0.01 give half fog at depth 150, while a scale of -0.01 gives
// about 0.63 at depth 100.
inline constexpr const char* kWaterFragment = R"(
in vec4 v_color;
in vec2 v_texcoord0;
in float v_fogDepth;
out vec4 o_color;
uniform vec4 u_waterSurface;
uniform vec4 u_waterFog;
uniform sampler2D s_water;
void main() {
  vec3 rgb = texture(s_water, v_texcoord0).rgb;
  float f = fogFactor(v_fogDepth, u_waterSurface.z, u_waterSurface.w);
  o_color = vec4(rgb + f * (u_waterFog.rgb - rgb), v_color.a);
}
)";

// ---- terrain module --------------------------------------------------------------------------------------
inline constexpr const char* kTerrainVertex = R"(
in vec3 a_position;
in float a_texcoord0;
in vec3 a_normal;
uniform mat4 u_view;
uniform mat4 u_viewProj;
out vec3 v_normal;
out vec3 v_world;
out float v_weight;
out float v_fogDepth;
void main() {
  vec4 p = vec4(a_position, 1.0);
  gl_Position = u_viewProj * p;
  v_fogDepth = -(u_view * p).z;
  v_normal = a_normal;
  v_world = a_position;
  v_weight = a_texcoord0;
}
)";

// u_terrainParameters.w above 0 makes an overlay: white with alpha mask x w, without fog or
// shadow. Otherwise z blends the mask into alpha, and alpha 0 is discarded. A normal texel with
// blue 0 gets its z rebuilt from x and y. X switches axis when N is nearly parallel to it, or T
// would collapse. L is used as given, so u_terrainLight must be a unit vector. Shadows multiply
// the fogged colour: the baked one fades with fog, the dynamic one does not. Without fog, weight
// 0.5 and baked texel 0.5 give 0.75.
inline constexpr const char* kTerrainFragment = R"(
in vec3 v_normal;
in vec3 v_world;
in float v_weight;
in float v_fogDepth;
out vec4 o_color;
uniform vec4 u_terrainDetail;
uniform vec4 u_terrainLight;
uniform vec4 u_terrainEye;
uniform vec4 u_terrainDiffuse;
uniform vec4 u_terrainMask;
uniform vec4 u_terrainShadow;
uniform vec4 u_terrainFog;
uniform vec4 u_terrainParameters;
uniform sampler2D s_terrainDiffuse;
uniform sampler2D s_terrainMask;
uniform sampler2D s_terrainShadow;
uniform sampler2D s_terrainNormal;
void main() {
  vec2 m = v_world.xy * u_terrainMask.xy + u_terrainMask.zw;
  if (u_terrainParameters.w > 0.0) {
    o_color = vec4(1.0, 1.0, 1.0, texture(s_terrainMask, m).r * u_terrainParameters.w);
    return;
  }
  float a = 1.0;
  if (u_terrainParameters.z > 0.0) {
    a = 1.0 + u_terrainParameters.z * (texture(s_terrainMask, m).r - 1.0);
    if (a == 0.0) discard;
  }
  vec2 t = v_world.xy * u_terrainDiffuse.xy + u_terrainDiffuse.zw;
  vec2 st = v_world.xy * u_terrainShadow.xy + u_terrainShadow.zw;
  vec3 rgb = texture(s_terrainDiffuse, t).rgb;
  if (u_terrainDetail.x > 0.0 || u_terrainDetail.y > 0.0) {
    vec4 texel = texture(s_terrainNormal, t);
    vec3 n = texel.rgb * 2.0 - 1.0;
    if (texel.b == 0.0) n.z = sqrt(max(1.0 - n.x * n.x - n.y * n.y, 0.0));
    vec3 N = normalize(v_normal);
    vec3 X = abs(N.x) < 0.99 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    vec3 T = normalize(X - N * dot(N, X));
    vec3 B = cross(N, T);
    vec3 Np = normalize(T * n.x - B * n.y * u_terrainDetail.z + N * n.z);
    vec3 L = u_terrainLight.xyz;
    float ratio = clamp(max(dot(Np, L), 0.25) / max(dot(N, L), 0.25), 0.75, 1.25);
    vec3 V = normalize(u_terrainEye.xyz - v_world);
    vec3 H = normalize(V + L);
    float spec = pow(clamp(dot(Np, H), 0.0, 1.0), 6.0) * (0.5 + 0.5 * texel.r) * u_terrainDetail.y * 0.08;
    rgb = rgb * (1.0 + u_terrainDetail.x * (ratio - 1.0)) + spec;
  }
  float f = fogFactor(v_fogDepth, u_terrainParameters.x, u_terrainParameters.y);
  vec3 sh = 1.0 + (1.0 - f) * v_weight * (texture(s_terrainShadow, st).rgb - 1.0);
  if (u_shadowRegion.w != 0.0 && v_weight > 0.0) {
    vec2 d = shadowAmount(v_world);
    sh *= 1.0 - d.x * v_weight * d.y;
  }
  o_color = vec4((rgb + f * (u_terrainFog.rgb - rgb)) * sh, a);
}
)";

// Skinning with the bone palette: three texels a bone, fetched unfiltered (compiled only with SKINNED). A
// skinned draw's transform is a pair: its world matrix, then a matrix whose first element is where its
// bones start in the palette. MODEL_MATRIX is the world matrix in every program.
inline constexpr const char* kSkinning = R"(
#ifdef SKINNED
uniform mat4 u_model[2];
#define MODEL_MATRIX u_model[0]
in vec4 a_weight;
in ivec4 a_indices;
uniform sampler2D s_skinPalette;
mat4 paletteMatrix(int index) {
  ivec2 at = ivec2(3 * (index % 256), index / 256);
  vec4 r0 = texelFetch(s_skinPalette, at, 0);
  vec4 r1 = texelFetch(s_skinPalette, at + ivec2(1, 0), 0);
  vec4 r2 = texelFetch(s_skinPalette, at + ivec2(2, 0), 0);
  return mat4(r0.x, r1.x, r2.x, 0.0, r0.y, r1.y, r2.y, 0.0, r0.z, r1.z, r2.z, 0.0, r0.w, r1.w, r2.w, 1.0);
}
// Blends the position and the normal over the vertex's four bones; slots of weight 0 add nothing.
void skin(inout vec3 position, inout vec3 normal) {
  int base = int(u_model[1][0][0]);
  vec3 sp = vec3(0.0);
  vec3 sn = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    if (a_weight[i] == 0.0) continue;
    mat4 m = paletteMatrix(base + a_indices[i]);
    sp += a_weight[i] * (m * vec4(position, 1.0)).xyz;
    sn += a_weight[i] * (mat3(m) * normal);
  }
  position = sp;
  normal = sn;
}
#else
uniform mat4 u_model;
#define MODEL_MATRIX u_model
#endif
)";

// ---- mesh module -----------------------------------------------------------------------------------------
// The three vertex programs share this body (after kSkinning); the skinned one defines SKINNED first.
inline constexpr const char* kMeshVertex = R"(
in vec3 a_position;
in vec3 a_normal;
in vec2 a_texcoord0;
#ifdef TWO_SETS
in vec2 a_texcoord1;
#endif
uniform mat4 u_modelView;
uniform mat4 u_modelViewProj;
uniform vec4 u_meshLighting[6];
uniform vec4 u_meshPointLights[6];
out vec3 v_color;
out vec2 v_texcoord0;
out vec2 v_texcoord1;
out vec3 v_view;
out vec3 v_viewNormal;
out vec3 v_world;
out float v_fogDepth;
void main() {
  vec3 position = a_position;
  vec3 normal = a_normal;
#ifdef SKINNED
  skin(position, normal);
#endif
  vec4 p = vec4(position, 1.0);
  gl_Position = u_modelViewProj * p;
  vec4 pv = u_modelView * p;
  v_view = pv.xyz;
  v_world = (MODEL_MATRIX * p).xyz;
  v_viewNormal = mat3(u_modelView) * normal;
  vec3 N = normalize(mat3(MODEL_MATRIX) * normal);
  v_fogDepth = -pv.z;
  vec3 light = u_meshLighting[1].rgb + max(dot(N, normalize(u_meshLighting[0].xyz)), 0.0) * u_meshLighting[2].rgb +
               max(dot(N, normalize(u_meshLighting[4].xyz)), 0.0) * u_meshLighting[5].rgb;
  for (int k = 0; k < 3; ++k) {
    float range = u_meshPointLights[2 * k].w;
    if (range <= 0.0) continue;
    vec3 D = u_meshPointLights[2 * k].xyz - v_world;
    float d = length(D);
    float f = clamp(1.0 - d / range, 0.0, 1.0);
    light += f * f * u_meshPointLights[2 * k + 1].rgb * max(dot(N, D) / max(d, 0.001), 0.0);
  }
  v_color = clamp(light, 0.0, 1.0) * u_meshLighting[3].rgb;
  v_texcoord0 = a_texcoord0;
#ifdef TWO_SETS
  v_texcoord1 = a_texcoord1;
#else
  v_texcoord1 = a_texcoord0;
#endif
}
)";

// A u_meshParameters.w of 0 or more replaces the alpha of both textures, and the alpha test then
// uses that value. The blocker comes after the test, so it fades pixels without discarding them,
// and it also weakens the specular through a. The specular is added after light and shadow, which
// therefore do not darken it. In view space the eye is the origin, so V runs from the eye to the
// surface and R is its reflection. The colour mode acts on the lit sum, and fog comes last so that
// the mode cannot tint it.
inline constexpr const char* kMeshFragment = R"(
in vec3 v_color;
in vec2 v_texcoord0;
in vec2 v_texcoord1;
in vec3 v_view;
in vec3 v_viewNormal;
in vec3 v_world;
in float v_fogDepth;
out vec4 o_color;
uniform vec4 u_meshFog;
uniform vec4 u_meshParameters;
uniform vec4 u_meshMaterial;
uniform vec4 u_meshColor;
uniform vec4 u_meshBlocker;
uniform sampler2D s_meshDiffuse;
uniform sampler2D s_meshOpacity;
uniform sampler2D s_meshSpecular;
uniform sampler2D s_meshBlocker;
void main() {
  vec4 T = texture(s_meshDiffuse, v_texcoord0);
  vec4 O = texture(s_meshOpacity, v_texcoord1);
  float a = T.a * O.a;
  if (u_meshParameters.w >= 0.0) a = u_meshParameters.w;
  if (u_meshParameters.z >= a) discard;
  vec3 rgb = T.rgb * (1.0 + u_meshMaterial.x * (O.rgb - 1.0));
  if (u_meshBlocker.z != 0.0)
    a *= texture(s_meshBlocker, vec2(v_view.x * u_meshBlocker.x + 0.5, v_view.y * u_meshBlocker.y + 0.5)).a;
  float f = fogFactor(v_fogDepth, u_meshParameters.x, u_meshParameters.y);
  rgb = rgb * v_color * shadowReceive(v_world);
  if (u_meshMaterial.y > 0.0) {
    vec3 V = normalize(v_view);
    vec3 n = normalize(v_viewNormal);
    vec3 R = V - 2.0 * dot(n, V) * n;
    rgb += texture(s_meshSpecular, vec2(R.x + u_meshMaterial.z, R.y + u_meshMaterial.w)).rgb * a * u_meshMaterial.y;
  }
  int mode = int(u_meshColor.w + 0.5);
  if (mode == 1) rgb = min(rgb + u_meshColor.rgb, 1.0);
  else if (mode == 2) rgb = rgb * u_meshColor.rgb;
  rgb = rgb + f * (u_meshFog.rgb - rgb);
  o_color = vec4(rgb, a);
}
)";

// ---- shadow casters --------------------------------------------------------------------------------------
inline constexpr const char* kCasterVertex = R"(
in vec3 a_position;
in vec2 a_texcoord0;
uniform mat4 u_modelViewProj;
out vec2 v_texcoord0;
out float v_height;
void main() {
  vec3 position = a_position;
#ifdef SKINNED
  vec3 unusedNormal = vec3(0.0, 0.0, 1.0);
  skin(position, unusedNormal);
#endif
  vec4 p = vec4(position, 1.0);
  gl_Position = u_modelViewProj * p;
  v_height = (MODEL_MATRIX * p).z;
  v_texcoord0 = a_texcoord0;
}
)";

// Depth is rounded to 16 bits and split into bytes: 0.5 becomes D = 32768, stored as red 128 and
// green 0, and shadowTexel gets back 32768 / 65535. The bytes are meaningful only as a pair, so
// blending or filtering this target would corrupt the depth. Blue carries the shadow strength;
// alpha weakens it by u_shadowFilter.w when read. Pixels below the height u_shadowCaster.y cast
// nothing, and a negative u_shadowCaster.z skips the alpha test. Both textures use the first
// coordinate set, while kMeshFragment reads opacity through v_texcoord1.
inline constexpr const char* kCasterFragment = R"(
in vec2 v_texcoord0;
in float v_height;
out vec4 o_color;
uniform vec4 u_shadowCaster;
uniform sampler2D s_shadowDiffuse;
uniform sampler2D s_shadowAlpha;
void main() {
  if (v_height < u_shadowCaster.y) discard;
  if (u_shadowCaster.z >= 0.0) {
    float a = texture(s_shadowDiffuse, v_texcoord0).a * texture(s_shadowAlpha, v_texcoord0).a;
    if (u_shadowCaster.z >= a) discard;
  }
  float D = floor(gl_FragCoord.z * 65535.0 + 0.5);
  o_color = vec4(floor(D / 256.0) / 255.0, mod(D, 256.0) / 255.0, u_shadowCaster.x, u_shadowCaster.w);
}
)";

}  // namespace quorvan::world_shaders
