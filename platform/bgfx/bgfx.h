// Renderer layer: handles, flags, state words and the submission API used by every render module.
//
// Two back ends sit behind this API:
//  - OpenGL 4.5 core. frame() executes the recorded frame synchronously on the calling thread. The clip
//    space follows the upper-left / zero-to-one convention, so caps.homogeneousDepth and
//    caps.originBottomLeft are both false and row 0 of every texture or read-back is the top row.
//    Init::platformData.nwh is an SDL_Window* created with SDL_WINDOW_OPENGL, into which every frame is
//    presented; null, or anything that is not a live SDL window, makes a headless context (EGL).
//    The back buffer is an offscreen target of Init::resolution's size either way.
//  - Recording (Init::type == RendererType::Noop, or bgfx::recording::setEnabled(true) before init):
//    keeps every submitted frame for tests to read; see platform/bgfx/recording.h.
//
// Shaders are GLSL 4.50 sources handed to createShader. A source that writes gl_Position is a vertex
// shader, any other is a fragment shader. Vertex inputs are bound by name: a_position, a_normal,
// a_tangent, a_bitangent, a_color0..a_color3, a_indices, a_weight, a_texcoord0..a_texcoord7.
// Matrices are 4x4 floats in the row-vector convention (translation in elements 12..14); GLSL uses them as
// column-major without transposing, i.e. `u_modelViewProj * vec4(a_position, 1.0)`.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- state word -----------------------------------------------------------------------------------------
#define BGFX_STATE_WRITE_R UINT64_C(0x0000000000000001)
#define BGFX_STATE_WRITE_G UINT64_C(0x0000000000000002)
#define BGFX_STATE_WRITE_B UINT64_C(0x0000000000000004)
#define BGFX_STATE_WRITE_A UINT64_C(0x0000000000000008)
#define BGFX_STATE_WRITE_Z UINT64_C(0x0000004000000000)
#define BGFX_STATE_WRITE_RGB (BGFX_STATE_WRITE_R | BGFX_STATE_WRITE_G | BGFX_STATE_WRITE_B)
#define BGFX_STATE_WRITE_MASK (BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_WRITE_Z)

#define BGFX_STATE_DEPTH_TEST_LESS UINT64_C(0x0000000000000010)
#define BGFX_STATE_DEPTH_TEST_LEQUAL UINT64_C(0x0000000000000020)
#define BGFX_STATE_DEPTH_TEST_EQUAL UINT64_C(0x0000000000000030)
#define BGFX_STATE_DEPTH_TEST_GEQUAL UINT64_C(0x0000000000000040)
#define BGFX_STATE_DEPTH_TEST_GREATER UINT64_C(0x0000000000000050)
#define BGFX_STATE_DEPTH_TEST_NOTEQUAL UINT64_C(0x0000000000000060)
#define BGFX_STATE_DEPTH_TEST_NEVER UINT64_C(0x0000000000000070)
#define BGFX_STATE_DEPTH_TEST_ALWAYS UINT64_C(0x0000000000000080)
#define BGFX_STATE_DEPTH_TEST_SHIFT 4
#define BGFX_STATE_DEPTH_TEST_MASK UINT64_C(0x00000000000000f0)

#define BGFX_STATE_BLEND_ZERO UINT64_C(0x0000000000001000)
#define BGFX_STATE_BLEND_ONE UINT64_C(0x0000000000002000)
#define BGFX_STATE_BLEND_SRC_COLOR UINT64_C(0x0000000000003000)
#define BGFX_STATE_BLEND_INV_SRC_COLOR UINT64_C(0x0000000000004000)
#define BGFX_STATE_BLEND_SRC_ALPHA UINT64_C(0x0000000000005000)
#define BGFX_STATE_BLEND_INV_SRC_ALPHA UINT64_C(0x0000000000006000)
#define BGFX_STATE_BLEND_DST_ALPHA UINT64_C(0x0000000000007000)
#define BGFX_STATE_BLEND_INV_DST_ALPHA UINT64_C(0x0000000000008000)
#define BGFX_STATE_BLEND_DST_COLOR UINT64_C(0x0000000000009000)
#define BGFX_STATE_BLEND_INV_DST_COLOR UINT64_C(0x000000000000a000)
#define BGFX_STATE_BLEND_SRC_ALPHA_SAT UINT64_C(0x000000000000b000)
#define BGFX_STATE_BLEND_FACTOR UINT64_C(0x000000000000c000)
#define BGFX_STATE_BLEND_INV_FACTOR UINT64_C(0x000000000000d000)
#define BGFX_STATE_BLEND_SHIFT 12
#define BGFX_STATE_BLEND_MASK UINT64_C(0x000000000ffff000)

#define BGFX_STATE_BLEND_EQUATION_ADD UINT64_C(0x0000000000000000)
#define BGFX_STATE_BLEND_EQUATION_SUB UINT64_C(0x0000000010000000)
#define BGFX_STATE_BLEND_EQUATION_REVSUB UINT64_C(0x0000000020000000)
#define BGFX_STATE_BLEND_EQUATION_MIN UINT64_C(0x0000000030000000)
#define BGFX_STATE_BLEND_EQUATION_MAX UINT64_C(0x0000000040000000)
#define BGFX_STATE_BLEND_EQUATION_SHIFT 28
#define BGFX_STATE_BLEND_EQUATION_MASK UINT64_C(0x00000003f0000000)

#define BGFX_STATE_CULL_CW UINT64_C(0x0000001000000000)
#define BGFX_STATE_CULL_CCW UINT64_C(0x0000002000000000)
#define BGFX_STATE_CULL_SHIFT 36
#define BGFX_STATE_CULL_MASK UINT64_C(0x0000003000000000)

#define BGFX_STATE_ALPHA_REF_SHIFT 40
#define BGFX_STATE_ALPHA_REF_MASK UINT64_C(0x0000ff0000000000)
#define BGFX_STATE_ALPHA_REF(v) ((uint64_t(v) << BGFX_STATE_ALPHA_REF_SHIFT) & BGFX_STATE_ALPHA_REF_MASK)

#define BGFX_STATE_PT_TRISTRIP UINT64_C(0x0001000000000000)
#define BGFX_STATE_PT_LINES UINT64_C(0x0002000000000000)
#define BGFX_STATE_PT_LINESTRIP UINT64_C(0x0003000000000000)
#define BGFX_STATE_PT_POINTS UINT64_C(0x0004000000000000)
#define BGFX_STATE_PT_SHIFT 48
#define BGFX_STATE_PT_MASK UINT64_C(0x000f000000000000)

#define BGFX_STATE_POINT_SIZE_SHIFT 52
#define BGFX_STATE_POINT_SIZE_MASK UINT64_C(0x00f0000000000000)
#define BGFX_STATE_POINT_SIZE(v) ((uint64_t(v) << BGFX_STATE_POINT_SIZE_SHIFT) & BGFX_STATE_POINT_SIZE_MASK)

#define BGFX_STATE_MSAA UINT64_C(0x0100000000000000)
#define BGFX_STATE_LINEAA UINT64_C(0x0200000000000000)
#define BGFX_STATE_CONSERVATIVE_RASTER UINT64_C(0x0400000000000000)
#define BGFX_STATE_NONE UINT64_C(0x0000000000000000)
#define BGFX_STATE_FRONT_CCW UINT64_C(0x0000008000000000)
#define BGFX_STATE_BLEND_INDEPENDENT UINT64_C(0x0000000400000000)
#define BGFX_STATE_BLEND_ALPHA_TO_COVERAGE UINT64_C(0x0000000800000000)
#define BGFX_STATE_DEFAULT                                                                       \
  (BGFX_STATE_WRITE_RGB | BGFX_STATE_WRITE_A | BGFX_STATE_WRITE_Z | BGFX_STATE_DEPTH_TEST_LESS | \
   BGFX_STATE_CULL_CW | BGFX_STATE_MSAA)

#define BGFX_STATE_BLEND_FUNC_SEPARATE(srcRGB, dstRGB, srcA, dstA) \
  (UINT64_C(0) | ((uint64_t(srcRGB) | (uint64_t(dstRGB) << 4))) |  \
   ((uint64_t(srcA) | (uint64_t(dstA) << 4)) << 8))
#define BGFX_STATE_BLEND_EQUATION_SEPARATE(equationRGB, equationA) \
  (uint64_t(equationRGB) | (uint64_t(equationA) << 3))
#define BGFX_STATE_BLEND_FUNC(src, dst) BGFX_STATE_BLEND_FUNC_SEPARATE(src, dst, src, dst)
#define BGFX_STATE_BLEND_EQUATION(equation) BGFX_STATE_BLEND_EQUATION_SEPARATE(equation, equation)

#define BGFX_STATE_BLEND_ADD BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_ONE)
#define BGFX_STATE_BLEND_ALPHA \
  BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_SRC_ALPHA, BGFX_STATE_BLEND_INV_SRC_ALPHA)
#define BGFX_STATE_BLEND_DARKEN                                        \
  (BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_ONE) | \
   BGFX_STATE_BLEND_EQUATION(BGFX_STATE_BLEND_EQUATION_MIN))
#define BGFX_STATE_BLEND_LIGHTEN                                       \
  (BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_ONE) | \
   BGFX_STATE_BLEND_EQUATION(BGFX_STATE_BLEND_EQUATION_MAX))
#define BGFX_STATE_BLEND_MULTIPLY BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_DST_COLOR, BGFX_STATE_BLEND_ZERO)
#define BGFX_STATE_BLEND_NORMAL BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_INV_SRC_ALPHA)
#define BGFX_STATE_BLEND_SCREEN BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_ONE, BGFX_STATE_BLEND_INV_SRC_COLOR)
#define BGFX_STATE_BLEND_LINEAR_BURN                                                   \
  (BGFX_STATE_BLEND_FUNC(BGFX_STATE_BLEND_DST_COLOR, BGFX_STATE_BLEND_INV_DST_COLOR) | \
   BGFX_STATE_BLEND_EQUATION(BGFX_STATE_BLEND_EQUATION_SUB))

// ---- buffers --------------------------------------------------------------------------------------------
#define BGFX_BUFFER_NONE UINT16_C(0x0000)
#define BGFX_BUFFER_COMPUTE_READ UINT16_C(0x0100)
#define BGFX_BUFFER_COMPUTE_WRITE UINT16_C(0x0200)
#define BGFX_BUFFER_DRAW_INDIRECT UINT16_C(0x0400)
#define BGFX_BUFFER_ALLOW_RESIZE UINT16_C(0x0800)
#define BGFX_BUFFER_INDEX32 UINT16_C(0x1000)

// ---- textures (the low 32 bits are sampler flags) --------------------------------------------------------
#define BGFX_TEXTURE_NONE UINT64_C(0x0000000000000000)
#define BGFX_TEXTURE_MSAA_SAMPLE UINT64_C(0x0000000800000000)
#define BGFX_TEXTURE_RT UINT64_C(0x0000001000000000)
#define BGFX_TEXTURE_COMPUTE_WRITE UINT64_C(0x0000100000000000)
#define BGFX_TEXTURE_SRGB UINT64_C(0x0000200000000000)
#define BGFX_TEXTURE_BLIT_DST UINT64_C(0x0000400000000000)
#define BGFX_TEXTURE_READ_BACK UINT64_C(0x0000800000000000)
#define BGFX_TEXTURE_RT_MSAA_X2 UINT64_C(0x0000002000000000)
#define BGFX_TEXTURE_RT_MSAA_X4 UINT64_C(0x0000003000000000)
#define BGFX_TEXTURE_RT_MSAA_X8 UINT64_C(0x0000004000000000)
#define BGFX_TEXTURE_RT_MSAA_X16 UINT64_C(0x0000005000000000)
#define BGFX_TEXTURE_RT_MSAA_SHIFT 36
#define BGFX_TEXTURE_RT_MSAA_MASK UINT64_C(0x0000007000000000)
#define BGFX_TEXTURE_RT_WRITE_ONLY UINT64_C(0x0000008000000000)
#define BGFX_TEXTURE_RT_SHIFT 36
#define BGFX_TEXTURE_RT_MASK UINT64_C(0x000000f000000000)

// ---- samplers -------------------------------------------------------------------------------------------
#define BGFX_SAMPLER_U_MIRROR UINT32_C(0x00000001)
#define BGFX_SAMPLER_U_CLAMP UINT32_C(0x00000002)
#define BGFX_SAMPLER_U_BORDER UINT32_C(0x00000003)
#define BGFX_SAMPLER_U_SHIFT 0
#define BGFX_SAMPLER_U_MASK UINT32_C(0x00000003)
#define BGFX_SAMPLER_V_MIRROR UINT32_C(0x00000004)
#define BGFX_SAMPLER_V_CLAMP UINT32_C(0x00000008)
#define BGFX_SAMPLER_V_BORDER UINT32_C(0x0000000c)
#define BGFX_SAMPLER_V_SHIFT 2
#define BGFX_SAMPLER_V_MASK UINT32_C(0x0000000c)
#define BGFX_SAMPLER_W_MIRROR UINT32_C(0x00000010)
#define BGFX_SAMPLER_W_CLAMP UINT32_C(0x00000020)
#define BGFX_SAMPLER_W_BORDER UINT32_C(0x00000030)
#define BGFX_SAMPLER_W_SHIFT 4
#define BGFX_SAMPLER_W_MASK UINT32_C(0x00000030)
#define BGFX_SAMPLER_MIN_POINT UINT32_C(0x00000040)
#define BGFX_SAMPLER_MIN_ANISOTROPIC UINT32_C(0x00000080)
#define BGFX_SAMPLER_MIN_SHIFT 6
#define BGFX_SAMPLER_MIN_MASK UINT32_C(0x000000c0)
#define BGFX_SAMPLER_MAG_POINT UINT32_C(0x00000100)
#define BGFX_SAMPLER_MAG_ANISOTROPIC UINT32_C(0x00000200)
#define BGFX_SAMPLER_MAG_SHIFT 8
#define BGFX_SAMPLER_MAG_MASK UINT32_C(0x00000300)
#define BGFX_SAMPLER_MIP_POINT UINT32_C(0x00000400)
#define BGFX_SAMPLER_MIP_SHIFT 10
#define BGFX_SAMPLER_MIP_MASK UINT32_C(0x00000400)
#define BGFX_SAMPLER_COMPARE_LESS UINT32_C(0x00010000)
#define BGFX_SAMPLER_COMPARE_LEQUAL UINT32_C(0x00020000)
#define BGFX_SAMPLER_COMPARE_SHIFT 16
#define BGFX_SAMPLER_COMPARE_MASK UINT32_C(0x000f0000)
#define BGFX_SAMPLER_BORDER_COLOR_SHIFT 24
#define BGFX_SAMPLER_BORDER_COLOR_MASK UINT32_C(0x0f000000)
#define BGFX_SAMPLER_RESERVED_MASK UINT32_C(0xf0000000)
#define BGFX_SAMPLER_NONE UINT32_C(0x00000000)
#define BGFX_SAMPLER_POINT (BGFX_SAMPLER_MIN_POINT | BGFX_SAMPLER_MAG_POINT | BGFX_SAMPLER_MIP_POINT)
#define BGFX_SAMPLER_UVW_CLAMP (BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP | BGFX_SAMPLER_W_CLAMP)
// setTexture() with this value (or any value with the reserved bits set) uses the texture's own flags.
#define BGFX_SAMPLER_INTERNAL_DEFAULT UINT32_C(0x10000000)

// ---- clears, discards, resets, capabilities ---------------------------------------------------------------
#define BGFX_CLEAR_NONE UINT16_C(0x0000)
#define BGFX_CLEAR_COLOR UINT16_C(0x0001)
#define BGFX_CLEAR_DEPTH UINT16_C(0x0002)
#define BGFX_CLEAR_STENCIL UINT16_C(0x0004)

#define BGFX_DISCARD_NONE UINT8_C(0x00)
#define BGFX_DISCARD_BINDINGS UINT8_C(0x01)
#define BGFX_DISCARD_INDEX_BUFFER UINT8_C(0x02)
#define BGFX_DISCARD_INSTANCE_DATA UINT8_C(0x04)
#define BGFX_DISCARD_STATE UINT8_C(0x08)
#define BGFX_DISCARD_TRANSFORM UINT8_C(0x10)
#define BGFX_DISCARD_VERTEX_STREAMS UINT8_C(0x20)
#define BGFX_DISCARD_ALL UINT8_C(0xff)

#define BGFX_RESET_NONE UINT32_C(0x00000000)
#define BGFX_RESET_FULLSCREEN UINT32_C(0x00000001)
#define BGFX_RESET_MSAA_X2 UINT32_C(0x00000010)
#define BGFX_RESET_MSAA_X4 UINT32_C(0x00000020)
#define BGFX_RESET_MSAA_X8 UINT32_C(0x00000030)
#define BGFX_RESET_MSAA_X16 UINT32_C(0x00000040)
#define BGFX_RESET_MSAA_SHIFT 4
#define BGFX_RESET_MSAA_MASK UINT32_C(0x00000070)
#define BGFX_RESET_VSYNC UINT32_C(0x00000080)
#define BGFX_RESET_MAXANISOTROPY UINT32_C(0x00000100)
#define BGFX_RESET_CAPTURE UINT32_C(0x00000200)
#define BGFX_RESET_FLUSH_AFTER_RENDER UINT32_C(0x00002000)
#define BGFX_RESET_FLIP_AFTER_RENDER UINT32_C(0x00004000)
#define BGFX_RESET_SRGB_BACKBUFFER UINT32_C(0x00008000)

#define BGFX_CAPS_BLEND_INDEPENDENT UINT64_C(0x0000000000000002)
#define BGFX_CAPS_FRAGMENT_DEPTH UINT64_C(0x0000000000000080)
#define BGFX_CAPS_INDEX32 UINT64_C(0x0000000000008000)
#define BGFX_CAPS_RENDERER_MULTITHREADED UINT64_C(0x0000000000040000)
#define BGFX_CAPS_TEXTURE_BLIT UINT64_C(0x0000000000200000)
#define BGFX_CAPS_TEXTURE_COMPARE_LEQUAL UINT64_C(0x0000000000800000)
#define BGFX_CAPS_TEXTURE_READ_BACK UINT64_C(0x0000000004000000)
#define BGFX_CAPS_VERTEX_ATTRIB_UINT10 UINT64_C(0x0000000010000000)

#define BGFX_CAPS_FORMAT_TEXTURE_NONE UINT32_C(0x00000000)
#define BGFX_CAPS_FORMAT_TEXTURE_2D UINT32_C(0x00000001)
#define BGFX_CAPS_FORMAT_TEXTURE_2D_SRGB UINT32_C(0x00000002)
#define BGFX_CAPS_FORMAT_TEXTURE_2D_EMULATED UINT32_C(0x00000004)
#define BGFX_CAPS_FORMAT_TEXTURE_3D UINT32_C(0x00000008)
#define BGFX_CAPS_FORMAT_TEXTURE_3D_SRGB UINT32_C(0x00000010)
#define BGFX_CAPS_FORMAT_TEXTURE_3D_EMULATED UINT32_C(0x00000020)
#define BGFX_CAPS_FORMAT_TEXTURE_CUBE UINT32_C(0x00000040)
#define BGFX_CAPS_FORMAT_TEXTURE_CUBE_SRGB UINT32_C(0x00000080)
#define BGFX_CAPS_FORMAT_TEXTURE_CUBE_EMULATED UINT32_C(0x00000100)
#define BGFX_CAPS_FORMAT_TEXTURE_VERTEX UINT32_C(0x00000200)
#define BGFX_CAPS_FORMAT_TEXTURE_IMAGE_READ UINT32_C(0x00000400)
#define BGFX_CAPS_FORMAT_TEXTURE_IMAGE_WRITE UINT32_C(0x00000800)
#define BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER UINT32_C(0x00001000)
#define BGFX_CAPS_FORMAT_TEXTURE_FRAMEBUFFER_MSAA UINT32_C(0x00002000)
#define BGFX_CAPS_FORMAT_TEXTURE_MSAA UINT32_C(0x00004000)
#define BGFX_CAPS_FORMAT_TEXTURE_MIP_AUTOGEN UINT32_C(0x00008000)

#define BGFX_INVALID_HANDLE \
  { bgfx::kInvalidHandle }

namespace bgfx {

constexpr uint16_t kInvalidHandle = UINT16_MAX;

#define BGFX_HANDLE_TYPE(name) \
  struct name {                \
    uint16_t idx;              \
  };                           \
  inline bool isValid(name handle) { return handle.idx != kInvalidHandle; }

BGFX_HANDLE_TYPE(DynamicIndexBufferHandle)
BGFX_HANDLE_TYPE(DynamicVertexBufferHandle)
BGFX_HANDLE_TYPE(FrameBufferHandle)
BGFX_HANDLE_TYPE(IndexBufferHandle)
BGFX_HANDLE_TYPE(ProgramHandle)
BGFX_HANDLE_TYPE(ShaderHandle)
BGFX_HANDLE_TYPE(TextureHandle)
BGFX_HANDLE_TYPE(UniformHandle)
BGFX_HANDLE_TYPE(VertexBufferHandle)
BGFX_HANDLE_TYPE(VertexLayoutHandle)
BGFX_HANDLE_TYPE(TransientVertexBufferHandle)  // internal to transient buffers
BGFX_HANDLE_TYPE(TransientIndexBufferHandle)
#undef BGFX_HANDLE_TYPE

using ViewId = uint16_t;
constexpr uint16_t kMaxViews = 256;
constexpr uint32_t kMaxTextureSamplers = 16;
constexpr uint32_t kMaxModelMatrices = 32;  // length of u_model when declared as an array

struct RendererType {
  enum Enum { Noop, Agc, Direct3D11, Direct3D12, Gnm, Metal, Nvn, OpenGLES, OpenGL, Vulkan, Count };
};

struct Fatal {
  enum Enum { DebugCheck, InvalidShader, UnableToInitialize, UnableToCreateTexture, DeviceLost, Count };
};

struct Attrib {
  enum Enum {
    Position,
    Normal,
    Tangent,
    Bitangent,
    Color0,
    Color1,
    Color2,
    Color3,
    Indices,
    Weight,
    TexCoord0,
    TexCoord1,
    TexCoord2,
    TexCoord3,
    TexCoord4,
    TexCoord5,
    TexCoord6,
    TexCoord7,
    Count
  };
};

struct AttribType {
  enum Enum { Uint8, Uint10, Int16, Half, Float, Count };
};

struct TextureFormat {
  enum Enum {
    BC1,  // DXT1
    BC2,  // DXT3
    BC3,  // DXT5
    BC4,
    BC5,
    BC6H,
    BC7,
    ETC1,
    ETC2,
    ETC2A,
    ETC2A1,
    Unknown,  // compressed formats above, plain formats below
    R1,
    A8,
    R8,
    R8I,
    R8U,
    R8S,
    R16,
    R16I,
    R16U,
    R16F,
    R16S,
    R32I,
    R32U,
    R32F,
    RG8,
    RG16,
    RG16F,
    RG32F,
    RGB8,
    BGRA8,
    RGBA8,
    RGBA16,
    RGBA16F,
    RGBA32F,
    B5G6R5,
    R5G6B5,
    BGRA4,
    RGBA4,
    BGR5A1,
    RGB5A1,
    RGB10A2,
    UnknownDepth,  // depth formats below
    D16,
    D24,
    D24S8,
    D32,
    D32F,
    Count
  };
};

struct UniformType {
  enum Enum { Sampler, End, Vec4, Mat3, Mat4, Count };
};

struct BackbufferRatio {
  enum Enum { Equal, Half, Quarter, Eighth, Sixteenth, Double, Count };
};

struct ViewMode {
  enum Enum { Default, Sequential, DepthAscending, DepthDescending, Count };
};

struct Access {
  enum Enum { Read, Write, ReadWrite, Count };
};

// The application's sink for errors, traces and finished screenshots. With the OpenGL back end every slot
// is called on the thread that calls frame().
struct CallbackI {
  virtual ~CallbackI() = 0;
  virtual void fatal(const char* filePath, uint16_t line, Fatal::Enum code, const char* str) = 0;
  virtual void traceVargs(const char* filePath, uint16_t line, const char* format, va_list argList) = 0;
  virtual void profilerBegin(const char* name, uint32_t abgr, const char* filePath, uint16_t line) = 0;
  virtual void profilerBeginLiteral(const char* name, uint32_t abgr, const char* filePath, uint16_t line) = 0;
  virtual void profilerEnd() = 0;
  virtual uint32_t cacheReadSize(uint64_t id) = 0;
  virtual bool cacheRead(uint64_t id, void* data, uint32_t size) = 0;
  virtual void cacheWrite(uint64_t id, const void* data, uint32_t size) = 0;
  // Pixels of the back buffer or a frame buffer, top row first unless yflip is set.
  virtual void screenShot(const char* filePath, uint32_t width, uint32_t height, uint32_t pitch,
                          TextureFormat::Enum format, const void* data, uint32_t size, bool yflip) = 0;
  virtual void captureBegin(uint32_t width, uint32_t height, uint32_t pitch, TextureFormat::Enum format,
                            bool yflip) = 0;
  virtual void captureEnd() = 0;
  virtual void captureFrame(const void* data, uint32_t size) = 0;
};
inline CallbackI::~CallbackI() = default;

using ReleaseFn = void (*)(void* ptr, void* userData);

struct Memory {
  uint8_t* data;
  uint32_t size;
};

struct PlatformData {
  void* ndt = nullptr;
  void* nwh = nullptr;      // SDL_Window*; null or a non-window: headless
  void* context = nullptr;  // unused: the layer makes its own context
  void* backBuffer = nullptr;
  void* backBufferDS = nullptr;
};

struct Resolution {
  TextureFormat::Enum format = TextureFormat::RGBA8;
  TextureFormat::Enum formatDepth = TextureFormat::D24S8;
  uint32_t width = 1280;
  uint32_t height = 720;
  uint32_t reset = BGFX_RESET_NONE;
  uint8_t numBackBuffers = 2;
  uint8_t maxFrameLatency = 0;
};

struct Init {
  Init();

  RendererType::Enum type;  // Count: the platform's own renderer (OpenGL); Noop: the recording back end
  uint16_t vendorId;
  uint16_t deviceId;
  uint64_t capabilities;
  bool debug;
  bool profile;
  PlatformData platformData;
  Resolution resolution;
  struct Limits {
    uint16_t maxEncoders;
    uint32_t minResourceCbSize;
    uint32_t transientVbSize;  // bytes of transient vertex data per frame
    uint32_t transientIbSize;  // bytes of transient index data per frame
  } limits;
  CallbackI* callback;
  void* allocator;  // unused
};

struct Caps {
  RendererType::Enum rendererType;
  uint64_t supported;
  uint16_t vendorId;
  uint16_t deviceId;
  bool homogeneousDepth;  // clip-space depth -1..1 (false: 0..1)
  bool originBottomLeft;  // texture and frame buffer row 0 at the bottom
  uint8_t numGPUs;
  struct Limits {
    uint32_t maxDrawCalls;
    uint32_t maxBlits;
    uint32_t maxTextureSize;
    uint32_t maxTextureLayers;
    uint32_t maxViews;
    uint32_t maxFrameBuffers;
    uint32_t maxFBAttachments;
    uint32_t maxPrograms;
    uint32_t maxShaders;
    uint32_t maxTextures;
    uint32_t maxTextureSamplers;
    uint32_t maxVertexLayouts;
    uint32_t maxVertexStreams;
    uint32_t maxIndexBuffers;
    uint32_t maxVertexBuffers;
    uint32_t maxDynamicIndexBuffers;
    uint32_t maxDynamicVertexBuffers;
    uint32_t maxUniforms;
    uint32_t transientVbSize;
    uint32_t transientIbSize;
    uint32_t maxMsaaSamples;  // largest sample count a render target gets; larger requests are clamped
  } limits;
  uint16_t formats[TextureFormat::Count];
};

struct Stats {
  int64_t cpuTimeFrame;  // wall time between the last two frame() calls, in cpuTimerFreq ticks
  int64_t cpuTimeBegin;
  int64_t cpuTimeEnd;
  int64_t cpuTimerFreq;
  int64_t cpuTimeSubmit;  // time frame() itself took to execute the last frame
  uint32_t numDraw;
  uint32_t numBlit;
  int64_t gpuMemoryMax;  // negative when unknown
  int64_t gpuMemoryUsed;
  int64_t textureMemoryUsed;
  int64_t rtMemoryUsed;
  int32_t transientVbUsed;
  int32_t transientIbUsed;
  uint16_t width;
  uint16_t height;
};

class VertexLayout {
 public:
  VertexLayout();
  VertexLayout& begin(RendererType::Enum renderer = RendererType::Noop);
  void end();
  // num components; normalized maps integer types to 0..1; asInt keeps integers as integers in the shader.
  VertexLayout& add(Attrib::Enum attrib, uint8_t num, AttribType::Enum type, bool normalized = false,
                    bool asInt = false);
  VertexLayout& skip(uint8_t num);
  void decode(Attrib::Enum attrib, uint8_t& num, AttribType::Enum& type, bool& normalized, bool& asInt) const;
  bool has(Attrib::Enum attrib) const { return m_attributes[attrib] != UINT16_MAX; }
  uint16_t getOffset(Attrib::Enum attrib) const { return m_offset[attrib]; }
  uint16_t getStride() const { return m_stride; }

  uint32_t m_hash;
  uint16_t m_stride;
  uint16_t m_offset[Attrib::Count];
  uint16_t m_attributes[Attrib::Count];  // packed (num, type, normalized, asInt); UINT16_MAX = absent
};

struct TransientVertexBuffer {
  uint8_t* data;
  uint32_t size;
  uint32_t startVertex;
  uint16_t stride;
  TransientVertexBufferHandle handle;
  VertexLayoutHandle layoutHandle;
};

struct TransientIndexBuffer {
  uint8_t* data;
  uint32_t size;
  uint32_t startIndex;
  TransientIndexBufferHandle handle;
  bool isIndex16;
};

struct UniformInfo {
  char name[256];
  UniformType::Enum type;
  uint16_t num;
};

struct TextureInfo {
  TextureFormat::Enum format;
  uint32_t storageSize;
  uint16_t width;
  uint16_t height;
  uint16_t depth;
  uint16_t numLayers;
  uint8_t numMips;
  uint8_t bitsPerPixel;
  bool cubeMap;
};

// ---- life cycle
// ---------------------------------------------------------------------------------------------
bool init(const Init& init = {});
void shutdown();
void reset(uint32_t width, uint32_t height, uint32_t flags = BGFX_RESET_NONE,
           TextureFormat::Enum format = TextureFormat::Count);
// Executes everything submitted since the previous call and returns this frame's number (1 for the first).
uint32_t frame(bool capture = false);
RendererType::Enum getRendererType();
const Caps* getCaps();
const Stats* getStats();

// ---- memory
// ------------------------------------------------------------------------------------------------- A Memory
// is owned by the layer from the call that consumes it; it stays valid until that frame ends.
const Memory* alloc(uint32_t size);
const Memory* copy(const void* data, uint32_t size);
const Memory* makeRef(const void* data, uint32_t size, ReleaseFn releaseFn = nullptr,
                      void* userData = nullptr);

// ---- shaders, programs, uniforms
// ----------------------------------------------------------------------------
ShaderHandle createShader(const Memory* mem);
uint16_t getShaderUniforms(ShaderHandle handle, UniformHandle* uniforms = nullptr, uint16_t max = 0);
void setName(ShaderHandle handle, const char* name, int32_t len = INT32_MAX);
void destroy(ShaderHandle handle);
ProgramHandle createProgram(ShaderHandle vsh, ShaderHandle fsh, bool destroyShaders = false);
void destroy(ProgramHandle handle);
// Uniforms are shared by name: creating an existing name returns the same handle with one more reference.
UniformHandle createUniform(const char* name, UniformType::Enum type, uint16_t num = 1);
void getUniformInfo(UniformHandle handle, UniformInfo& info);
void destroy(UniformHandle handle);

// ---- vertex layouts and buffers
// ------------------------------------------------------------------------------
VertexLayoutHandle createVertexLayout(const VertexLayout& layout);
void destroy(VertexLayoutHandle handle);
IndexBufferHandle createIndexBuffer(const Memory* mem, uint16_t flags = BGFX_BUFFER_NONE);
void destroy(IndexBufferHandle handle);
VertexBufferHandle createVertexBuffer(const Memory* mem, const VertexLayout& layout,
                                      uint16_t flags = BGFX_BUFFER_NONE);
void destroy(VertexBufferHandle handle);
DynamicIndexBufferHandle createDynamicIndexBuffer(uint32_t num, uint16_t flags = BGFX_BUFFER_NONE);
DynamicIndexBufferHandle createDynamicIndexBuffer(const Memory* mem, uint16_t flags = BGFX_BUFFER_NONE);
// Applied when the frame executes, before any draw of that frame.
void update(DynamicIndexBufferHandle handle, uint32_t startIndex, const Memory* mem);
void destroy(DynamicIndexBufferHandle handle);
DynamicVertexBufferHandle createDynamicVertexBuffer(uint32_t num, const VertexLayout& layout,
                                                    uint16_t flags = BGFX_BUFFER_NONE);
DynamicVertexBufferHandle createDynamicVertexBuffer(const Memory* mem, const VertexLayout& layout,
                                                    uint16_t flags = BGFX_BUFFER_NONE);
void update(DynamicVertexBufferHandle handle, uint32_t startVertex, const Memory* mem);
void destroy(DynamicVertexBufferHandle handle);
// Transient buffers live for the frame being recorded; the budget is per frame.
uint32_t getAvailTransientIndexBuffer(uint32_t num, bool index32 = false);
uint32_t getAvailTransientVertexBuffer(uint32_t num, const VertexLayout& layout);
// Hands out at most what getAvail* reports; size is 0 and data null when nothing is left.
void allocTransientIndexBuffer(TransientIndexBuffer* tib, uint32_t num, bool index32 = false);
void allocTransientVertexBuffer(TransientVertexBuffer* tvb, uint32_t num, const VertexLayout& layout);

// ---- textures and frame buffers
// ---------------------------------------------------------------------------------
void calcTextureSize(TextureInfo& info, uint16_t width, uint16_t height, uint16_t depth, bool cubeMap,
                     bool hasMips, uint16_t numLayers, TextureFormat::Enum format);
bool isTextureValid(uint16_t depth, bool cubeMap, uint16_t numLayers, TextureFormat::Enum format,
                    uint64_t flags);
// A whole DDS file. The 2D textures it describes are supported; cube maps and volumes are refused.
TextureHandle createTexture(const Memory* mem, uint64_t flags = BGFX_TEXTURE_NONE | BGFX_SAMPLER_NONE,
                            uint8_t skip = 0, TextureInfo* info = nullptr);
TextureHandle createTexture2D(uint16_t width, uint16_t height, bool hasMips, uint16_t numLayers,
                              TextureFormat::Enum format,
                              uint64_t flags = BGFX_TEXTURE_NONE | BGFX_SAMPLER_NONE,
                              const Memory* mem = nullptr);
TextureHandle createTexture2D(BackbufferRatio::Enum ratio, bool hasMips, uint16_t numLayers,
                              TextureFormat::Enum format,
                              uint64_t flags = BGFX_TEXTURE_NONE | BGFX_SAMPLER_NONE);
// Uncompressed formats only. pitch UINT16_MAX: rows are width * bytes-per-pixel apart.
void updateTexture2D(TextureHandle handle, uint16_t layer, uint8_t mip, uint16_t x, uint16_t y,
                     uint16_t width, uint16_t height, const Memory* mem, uint16_t pitch = UINT16_MAX);
// Copies mip into data after the frame being recorded has executed; returns that frame's number, or
// UINT32_MAX when the texture is not a read-back texture.
uint32_t readTexture(TextureHandle handle, void* data, uint8_t mip = 0);
void setName(TextureHandle handle, const char* name, int32_t len = INT32_MAX);
void destroy(TextureHandle handle);

FrameBufferHandle createFrameBuffer(uint16_t width, uint16_t height, TextureFormat::Enum format,
                                    uint64_t textureFlags = BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
FrameBufferHandle createFrameBuffer(BackbufferRatio::Enum ratio, TextureFormat::Enum format,
                                    uint64_t textureFlags = BGFX_SAMPLER_U_CLAMP | BGFX_SAMPLER_V_CLAMP);
FrameBufferHandle createFrameBuffer(uint8_t num, const TextureHandle* handles, bool destroyTextures = false);
TextureHandle getTexture(FrameBufferHandle handle, uint8_t attachment = 0);
void destroy(FrameBufferHandle handle);

// ---- views
// ---------------------------------------------------------------------------------------------------- View
// settings persist from frame to frame. Views execute in ascending id; draws of a view keep their submission
// order. A view is cleared only in frames that submit or touch it.
void setViewName(ViewId id, const char* name, int32_t len = INT32_MAX);
void setViewRect(ViewId id, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void setViewRect(ViewId id, uint16_t x, uint16_t y, BackbufferRatio::Enum ratio);
void setViewScissor(ViewId id, uint16_t x = 0, uint16_t y = 0, uint16_t width = 0, uint16_t height = 0);
void setViewClear(ViewId id, uint16_t flags, uint32_t rgba = 0x000000ff, float depth = 1.0f,
                  uint8_t stencil = 0);
void setViewMode(ViewId id, ViewMode::Enum mode = ViewMode::Default);
void setViewFrameBuffer(ViewId id, FrameBufferHandle handle);
void setViewTransform(ViewId id, const void* view, const void* proj);
void resetView(ViewId id);

// ---- draw state and submission
// ----------------------------------------------------------------------------------
void setMarker(const char* name, int32_t len = INT32_MAX);
void setState(uint64_t state, uint32_t rgba = 0);
uint16_t setScissor(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
void setScissor(uint16_t cache = UINT16_MAX);
// Returns the index of the first matrix in this frame's transform cache.
uint32_t setTransform(const void* mtx, uint16_t num = 1);
void setTransform(uint32_t cache, uint16_t num = 1);
void setUniform(UniformHandle handle, const void* value, uint16_t num = 1);
void setIndexBuffer(IndexBufferHandle handle);
void setIndexBuffer(IndexBufferHandle handle, uint32_t firstIndex, uint32_t numIndices);
void setIndexBuffer(DynamicIndexBufferHandle handle);
void setIndexBuffer(DynamicIndexBufferHandle handle, uint32_t firstIndex, uint32_t numIndices);
void setIndexBuffer(const TransientIndexBuffer* tib);
void setIndexBuffer(const TransientIndexBuffer* tib, uint32_t firstIndex, uint32_t numIndices);
void setVertexBuffer(uint8_t stream, VertexBufferHandle handle);
void setVertexBuffer(uint8_t stream, VertexBufferHandle handle, uint32_t startVertex, uint32_t numVertices);
void setVertexBuffer(uint8_t stream, DynamicVertexBufferHandle handle);
void setVertexBuffer(uint8_t stream, DynamicVertexBufferHandle handle, uint32_t startVertex,
                     uint32_t numVertices);
void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb);
void setVertexBuffer(uint8_t stream, const TransientVertexBuffer* tvb, uint32_t startVertex,
                     uint32_t numVertices);
void setVertexCount(uint32_t numVertices);
// flags: sampler flags, or UINT32_MAX for the texture's own.
void setTexture(uint8_t stage, UniformHandle sampler, TextureHandle handle, uint32_t flags = UINT32_MAX);
void touch(ViewId id);
void submit(ViewId id, ProgramHandle program, uint32_t depth = 0, uint8_t flags = BGFX_DISCARD_ALL);
void discard(uint8_t flags = BGFX_DISCARD_ALL);
// Copies a region of src into dst when view id executes (before that view's draws). width/height
// UINT16_MAX: the rest of the source.
void blit(ViewId id, TextureHandle dst, uint16_t dstX, uint16_t dstY, TextureHandle src, uint16_t srcX = 0,
          uint16_t srcY = 0, uint16_t width = UINT16_MAX, uint16_t height = UINT16_MAX);
void blit(ViewId id, TextureHandle dst, uint8_t dstMip, uint16_t dstX, uint16_t dstY, uint16_t dstZ,
          TextureHandle src, uint8_t srcMip = 0, uint16_t srcX = 0, uint16_t srcY = 0, uint16_t srcZ = 0,
          uint16_t width = UINT16_MAX, uint16_t height = UINT16_MAX, uint16_t depth = UINT16_MAX);
// The back buffer (invalid handle) or a frame buffer's first attachment, delivered to
// CallbackI::screenShot once the frame has executed.
void requestScreenShot(FrameBufferHandle handle, const char* filePath);

}  // namespace bgfx
