// OpenGL 4.5 core back end. Every frame is executed synchronously inside frame() on the calling thread.
// The clip space is set to the upper-left / zero-to-one convention, so memory row 0 of every render target
// is the top row of the image, exactly as with textures loaded from files.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/bgfx/bimg.h"
#include "platform/bgfx/detail.h"

namespace bgfx::detail {
namespace {

// The index is both the Attrib value and the attribute location, because createProgram binds name
// a to location a and draw enables location a for Attrib a. The order must therefore follow
// Attrib::Enum, and a shader has to use these exact names to receive vertex data.
const char* const kAttribNames[Attrib::Count] = {
    "a_position",  "a_normal",    "a_tangent",   "a_bitangent", "a_color0",    "a_color1",
    "a_color2",    "a_color3",    "a_indices",   "a_weight",    "a_texcoord0", "a_texcoord1",
    "a_texcoord2", "a_texcoord3", "a_texcoord4", "a_texcoord5", "a_texcoord6", "a_texcoord7"};

// How one TextureFormat maps to OpenGL: internal is the storage format, while format and type
// describe the client's pixels in uploads and read-backs. Compressed entries leave format and type
// at 0, since their transfers go through the compressed calls, which need only internal.
struct GLFormat {
  GLenum internal = 0, format = 0, type = 0;
  bool compressed = false;
};

// A8 and R8 share the same one-channel storage and differ only through the swizzle that
// createTexture sets. BGRA8 is stored as RGBA8, with the channel order swapped during transfer, so
// callers see BGRA bytes both on upload and on read-back.
GLFormat glFormat(TextureFormat::Enum f) {
  switch (f) {
    case TextureFormat::BC1:
      return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
    case TextureFormat::BC2:
      return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
    case TextureFormat::BC3:
      return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
    case TextureFormat::A8:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::R8:
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::R16F:
      return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case TextureFormat::R32F:
      return {GL_R32F, GL_RED, GL_FLOAT};
    case TextureFormat::RG8:
      return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case TextureFormat::RG16F:
      return {GL_RG16F, GL_RG, GL_HALF_FLOAT};
    case TextureFormat::RG32F:
      return {GL_RG32F, GL_RG, GL_FLOAT};
    case TextureFormat::BGRA8:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::RGBA8:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::RGBA16F:
      return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::RGBA32F:
      return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case TextureFormat::D16:
      return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT};
    case TextureFormat::D24:
      return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT};
    case TextureFormat::D24S8:
      return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    case TextureFormat::D32F:
      return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    // An internal format of 0 marks the format as unsupported, and createTexture tests for it
    // before it makes any GL object.
    default:
      return {};
  }
}

// Matrices that uploadUniforms computes from the view and the draw call. A uniform marked None
// takes its value from the user's uniform table instead.
enum class Predefined : uint8_t { None, View, ViewProj, Model, ModelView, ModelViewProj };

struct GLUniform {
  GLint location;
  GLenum type;
  GLint size;
  // For an array this is the name without its trailing "[0]", so that it equals the name the
  // uniform was registered under.
  std::string name;
  Predefined predefined;
  uint16_t handle;  // user uniform, resolved by name
};

// A linked program with what was learned from it at link time. Keeping the uniform list here
// spares draw from querying GL by name on each call.
struct GLProgram {
  GLuint id = 0;
  // Bit a is set when the linked program reads the attribute at location a, so draw only sets up
  // arrays that the shader consumes.
  uint32_t attribMask = 0;
  std::vector<GLUniform> uniforms;
  // The m_frameSerial for which the uniform handles were last looked up. The initial value differs
  // from the first serial, 1, so a new program looks its handles up on first use.
  uint32_t resolvedFrame = UINT32_MAX;
};

// id is the single-sampled texture that shaders, blits and read-backs use. When msaa is non-zero,
// rendering goes to that buffer instead, and id only receives the image once resolve has run.
struct GLTexture {
  GLuint id = 0;
  GLuint msaa = 0;  // multisampled render buffer that a frame buffer draws into
  int samples = 0;
  TextureMeta meta;
};

// fbo is what draws render into. With multisampled attachments, resolve is a second frame buffer
// over the plain textures, and the image must be copied there before anyone samples or reads it.
struct GLFrameBuffer {
  GLuint fbo = 0;
  GLuint resolve = 0;  // non-zero when attachments are multisampled
  // Also the number of consecutive colour attachment points in use, starting at
  // GL_COLOR_ATTACHMENT0.
  uint32_t numColor = 0;
  bool hasDepth = false;
  uint16_t width = 0, height = 0;
};

// size is the length of the store in bytes. Draws and updates are clamped against it, so it has to
// change together with id.
struct GLBuffer {
  GLuint id = 0;
  uint32_t size = 0;
};

// Keeps GL objects in tables indexed directly by the caller's handle, where a GL name of 0 marks
// an empty slot. init must succeed before the other calls, since they need the context it makes
// current. The create and destroy calls edit the tables, and execute reads them to play back a
// whole frame.
class RendererGL final : public RendererI {
 public:
  bool init(const Init& init, Caps& caps) override;
  void shutdown() override;
  void reset(uint32_t width, uint32_t height, uint32_t flags) override;
  RendererType::Enum type() const override { return RendererType::OpenGL; }

  bool createShader(uint16_t idx, const char* source, uint32_t size, bool& isVertex) override;
  void destroyShader(uint16_t idx) override;
  bool createProgram(uint16_t idx, uint16_t vsh, uint16_t fsh) override;
  void destroyProgram(uint16_t idx) override;
  bool createBuffer(bool isIndex, Source kind, uint16_t idx, const void* data, uint32_t size) override;
  void resizeBuffer(bool isIndex, uint16_t idx, uint32_t newSize) override;
  void destroyBuffer(bool isIndex, Source kind, uint16_t idx) override;
  bool createTexture(uint16_t idx, const TextureMeta& meta, const uint8_t* data, uint32_t size) override;
  void destroyTexture(uint16_t idx) override;
  bool createFrameBuffer(uint16_t idx, const FrameBufferMeta& meta) override;
  void destroyFrameBuffer(uint16_t idx) override;
  void execute(Frame& frame, const Resources& res, CallbackI* callback, Stats& stats) override;

 private:
  void log(const char* format, ...);
  bool makeContext(const Init& init);
  bool makeBackBuffer(uint32_t width, uint32_t height, int samples);
  void freeBackBuffer();
  GLuint sampler(uint32_t flags, bool hasMips);
  void applyState(uint64_t state, uint32_t rgba);
  void uploadUniforms(GLProgram& p, const DrawCall& d, const ViewState& v, const Frame& frame);
  void draw(const DrawCall& d, const ViewState& v, const Resources& res, const Frame& frame);
  void resolve(const GLFrameBuffer& fb);
  // Returns null for an index past the table and for a destroyed slot, so callers need only one
  // test. The pointer goes into a vector and is invalidated when at() grows that table.
  GLBuffer* buffer(std::vector<GLBuffer>& table, uint16_t idx) {
    return idx < table.size() && table[idx].id ? &table[idx] : nullptr;
  }
  // Requests above the device limit are lowered rather than refused: 16 samples on a device
  // limited to 8 become 8.
  int clampSamples(int samples) const { return std::min(samples, m_maxSamples); }

  CallbackI* m_callback = nullptr;
  // Context: EGL (headless) or SDL.
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLContext m_eglContext = EGL_NO_CONTEXT;
  SDL_Window* m_window = nullptr;
  SDL_GLContext m_sdlContext = nullptr;

  int m_maxSamples = 1;
  GLuint m_maxAttribs = 16;  // attributes past the device's limit (the last texture coordinates) are unused
  uint32_t m_resetFlags = 0;
  uint32_t m_width = 0, m_height = 0;
  GLuint m_bbFbo = 0, m_bbColor = 0, m_bbDepth = 0;  // possibly multisampled back buffer
  // With a single-sampled back buffer m_bbResolveFbo is the same name as m_bbFbo and
  // m_bbResolveColor stays 0, so readers can use m_bbResolveFbo in both cases.
  GLuint m_bbResolveFbo = 0, m_bbResolveColor = 0;   // single-sampled copy for read-back and presenting
  // The core profile draws nothing without a bound vertex array object. This one is bound at init
  // and shared by the draws, so attribute settings stay in force from one draw to the next.
  GLuint m_vao = 0;
  GLuint m_transientVb = 0, m_transientIb = 0;
  // Bytes currently allocated for the two transient buffers, as opposed to the bytes a frame uses.
  uint32_t m_transientVbSize = 0, m_transientIbSize = 0;

  std::vector<GLuint> m_shaders;
  std::vector<GLProgram> m_programs;
  std::vector<GLBuffer> m_vbs, m_ibs, m_dvbs, m_dibs;
  std::vector<GLTexture> m_textures;
  std::vector<GLFrameBuffer> m_fbs;
  // Keyed by sampler flags plus a mip bit, as packed by sampler(). Entries stay until shutdown.
  std::map<uint64_t, GLuint> m_samplers;
  std::vector<std::vector<float>> m_uniformValues;  // current value of every uniform, by handle
  std::unordered_map<std::string, uint16_t> m_uniformNames;
  // Counts executed frames. Raising it makes each program look up its user uniforms again the next
  // time it draws.
  uint32_t m_frameSerial = 0;
};

// Returns the slot for a handle, growing the table when needed. New slots are value-initialised
// and so count as empty. Growing may move the elements, so no reference into the same table may be
// held across this call.
template <typename T>
T& at(std::vector<T>& v, uint16_t idx) {
  if (v.size() <= idx) v.resize(size_t(idx) + 1);
  return v[idx];
}

// Sizes a transient buffer for a frame that uses `used` of its `budget` bytes: it grows by doubling from
// 64 KiB, up to the budget, so a frame drawing little never has the driver allocate the whole budget.
void growTransientBuffer(GLuint id, uint32_t& size, uint32_t used, size_t budget) {
  // A buffer that is already large enough is kept, so it never shrinks when a later frame draws
  // less.
  if (size >= used) return;
  // The arithmetic is 64-bit so that doubling cannot wrap around for sizes close to the 32-bit
  // limit.
  uint64_t grown = std::max<uint64_t>(size, 64 * 1024);
  while (grown < used) grown *= 2;
  // With nothing allocated and 100000 bytes used, doubling goes from 65536 to 131072. A budget of
  // 120000 cuts that to 120000, and a budget below the used size is raised to it, so the result
  // holds the frame in either case.
  size = uint32_t(std::min<uint64_t>(std::max<uint64_t>(grown, used), std::max<uint64_t>(budget, used)));
  // This discards the old contents, which is fine because execute uploads the whole used range
  // straight afterwards.
  glNamedBufferData(id, size, nullptr, GL_STREAM_DRAW);
}

// The message goes to stderr and, if there is a callback, to that as well. A va_list cannot be
// walked twice, so vfprintf gets a copy and the callback gets the original.
void RendererGL::log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  std::vfprintf(stderr, format, copy);
  std::fputc('\n', stderr);
  va_end(copy);
  if (m_callback) m_callback->traceVargs(__FILE__, uint16_t(__LINE__), format, args);
  va_end(args);
}

// Whether handle is one of SDL's live windows. The handle is only compared, never followed: a dummy handle
// must not be read. Window ids count up from 1 and are never reused.
bool isLiveWindow(void* handle) {
  // The null test is needed for a correct answer: SDL_GetWindowFromID returns null for an unknown
  // id, so a null handle would compare equal at the first unused id.
  if (!handle || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  for (Uint32 id = 1; id <= UINT16_MAX; ++id) {
    if (SDL_GetWindowFromID(id) == handle) return true;
  }
  return false;
}

// Makes a 4.5 core context current, on the window or without one. On failure it undoes its own
// work and resets the members, which is why init can return at once without calling shutdown. A
// live window whose context fails is an error and does not fall back to headless.
bool RendererGL::makeContext(const Init& init) {
  // A handle that is not a live SDL window (or no SDL video at all) gets a headless context, so start-up
  // code that insists on a non-null handle can still run without a display.
  if (isLiveWindow(init.platformData.nwh)) {
    m_window = static_cast<SDL_Window*>(init.platformData.nwh);
    // SDL reads these attributes when the context is created, so they must be set before that
    // call.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    m_sdlContext = SDL_GL_CreateContext(m_window);
    if (!m_sdlContext) {
      log("renderer: no OpenGL 4.5 context on the window: %s", SDL_GetError());
      m_window = nullptr;
      return false;
    }
    SDL_GL_MakeCurrent(m_window, m_sdlContext);
    return true;
  }
  // Headless: Mesa's surfaceless platform, else the first EGL device, else the default display.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // Asking with EGL_NO_DISPLAY yields the client extensions, which exist before any display does.
  // The result may be null on an EGL without that feature, and hasExt treats null as an empty
  // list.
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto hasExt = [](const char* list, const char* name) { return list && std::strstr(list, name) != nullptr; };
  if (getPlatformDisplay && hasExt(clientExt, "EGL_MESA_platform_surfaceless")) {
    m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  }
  // Setting the display back to EGL_NO_DISPLAY after a failed initialisation is what lets the next
  // fallback run, since each later step tests for that value.
  if (m_display != EGL_NO_DISPLAY && !eglInitialize(m_display, nullptr, nullptr)) m_display = EGL_NO_DISPLAY;
  if (m_display == EGL_NO_DISPLAY && getPlatformDisplay && hasExt(clientExt, "EGL_EXT_platform_device")) {
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    // The query may return up to eight devices, but only the first is tried.
    if (queryDevices && queryDevices(8, devices, &count) && count > 0) {
      m_display = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[0], nullptr);
      if (m_display != EGL_NO_DISPLAY && !eglInitialize(m_display, nullptr, nullptr))
        m_display = EGL_NO_DISPLAY;
    }
  }
  if (m_display == EGL_NO_DISPLAY) {
    m_display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (m_display != EGL_NO_DISPLAY && !eglInitialize(m_display, nullptr, nullptr))
      m_display = EGL_NO_DISPLAY;
  }
  if (m_display == EGL_NO_DISPLAY) {
    log("renderer: no EGL display");
    return false;
  }
  // EGL's current API is OpenGL ES until told otherwise, so without this call eglCreateContext
  // would not make a desktop OpenGL context.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    log("renderer: EGL has no desktop OpenGL");
    eglTerminate(m_display);
    m_display = EGL_NO_DISPLAY;
    return false;
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                            4,
                            EGL_CONTEXT_MINOR_VERSION,
                            5,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
  // No config is chosen because there is no surface to match. All headless rendering goes to the
  // frame buffer object that makeBackBuffer creates.
  m_eglContext = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (m_eglContext == EGL_NO_CONTEXT ||
      !eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_eglContext)) {
    // The error code is read before the cleanup below, because further EGL calls would overwrite
    // it.
    log("renderer: no OpenGL 4.5 core context (EGL error 0x%x)", eglGetError());
    if (m_eglContext != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_eglContext);
    eglTerminate(m_display);
    m_eglContext = EGL_NO_CONTEXT;
    m_display = EGL_NO_DISPLAY;
    return false;
  }
  return true;
}

// The order matters: the context comes first, then the version check, then the limits that later
// steps depend on. makeBackBuffer, for example, clamps its samples with m_maxSamples. A failure
// after the context exists goes through shutdown, which copes with a half-built renderer.
bool RendererGL::init(const Init& init, Caps& caps) {
  m_callback = init.callback;
  if (!makeContext(init)) return false;
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Version 4.6 gives 46 and passes, while 4.4 gives 44 and is refused. The direct state access
  // calls used throughout, such as glCreateTextures, are core only from 4.5 on.
  if (major * 10 + minor < 45) {
    log("renderer: OpenGL %d.%d found, 4.5 needed", major, minor);
    shutdown();
    return false;
  }
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  GLint maxTex = 0, maxSamples = 1;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  m_maxSamples = std::max(1, maxSamples);
  GLint maxAttribs = 16;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
  // The upper bound keeps the loops over attributes inside kAttribNames. A device reporting 32
  // attributes is still limited to Attrib::Count.
  m_maxAttribs = GLuint(std::clamp<GLint>(maxAttribs, 1, Attrib::Count));
  bool s3tc = false;
  GLint numExt = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &numExt);
  // A core profile has no single extension string, so the names are fetched one by one and
  // compared whole.
  for (GLint i = 0; i < numExt; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    if (e && std::strcmp(e, "GL_EXT_texture_compression_s3tc") == 0) s3tc = true;
  }

  // The published texture size is capped, so a device that reports 32768 is announced as 16384.
  // Block compression is announced only when the extension was found.
  caps = deviceCaps(uint32_t(std::min<GLint>(maxTex, 16384)), uint32_t(m_maxSamples), s3tc);
  caps.supported = BGFX_CAPS_TEXTURE_BLIT | BGFX_CAPS_TEXTURE_READ_BACK | BGFX_CAPS_INDEX32 |
                   BGFX_CAPS_FRAGMENT_DEPTH | BGFX_CAPS_TEXTURE_COMPARE_LEQUAL;

  glCreateVertexArrays(1, &m_vao);
  glBindVertexArray(m_vao);
  // Rows are tightly packed on both upload and read-back. With GL's default alignment of 4, a
  // 3-texel-wide R8 image would be read as if each row took 4 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // These are only names, without storage. growTransientBuffer allocates the store when the first
  // frame needs it.
  glCreateBuffers(1, &m_transientVb);
  glCreateBuffers(1, &m_transientIb);
  m_resetFlags = init.resolution.reset;
  // The flag field holds the base-2 logarithm of the sample count: 0 gives 1 sample and 2 gives 4.
  if (!makeBackBuffer(init.resolution.width, init.resolution.height,
                      1 << ((m_resetFlags & BGFX_RESET_MSAA_MASK) >> BGFX_RESET_MSAA_SHIFT))) {
    shutdown();
    return false;
  }
  if (m_window) SDL_GL_SetSwapInterval((m_resetFlags & BGFX_RESET_VSYNC) ? 1 : 0);
  return true;
}

// Replaces the back buffer, so it serves both start-up and a change of size. It returns false when
// the driver calls the result incomplete. The objects stay recorded then and are deleted by
// shutdown or by the next call here.
bool RendererGL::makeBackBuffer(uint32_t width, uint32_t height, int samples) {
  freeBackBuffer();
  m_width = width;
  m_height = height;
  samples = clampSamples(samples);
  glCreateFramebuffers(1, &m_bbFbo);
  glCreateRenderbuffers(1, &m_bbColor);
  glCreateRenderbuffers(1, &m_bbDepth);
  if (samples > 1) {
    glNamedRenderbufferStorageMultisample(m_bbColor, samples, GL_RGBA8, GLsizei(width), GLsizei(height));
    glNamedRenderbufferStorageMultisample(m_bbDepth, samples, GL_DEPTH24_STENCIL8, GLsizei(width),
                                          GLsizei(height));
  } else {
    glNamedRenderbufferStorage(m_bbColor, GL_RGBA8, GLsizei(width), GLsizei(height));
    glNamedRenderbufferStorage(m_bbDepth, GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
  }
  glNamedFramebufferRenderbuffer(m_bbFbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_bbColor);
  glNamedFramebufferRenderbuffer(m_bbFbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_bbDepth);
  // A multisampled buffer can be neither read with glReadPixels nor scaled while presenting, so
  // execute first copies it into this single-sampled one. It needs no depth, as only colour is
  // copied.
  if (samples > 1) {
    glCreateFramebuffers(1, &m_bbResolveFbo);
    glCreateRenderbuffers(1, &m_bbResolveColor);
    glNamedRenderbufferStorage(m_bbResolveColor, GL_RGBA8, GLsizei(width), GLsizei(height));
    glNamedFramebufferRenderbuffer(m_bbResolveFbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_bbResolveColor);
  } else {
    m_bbResolveFbo = m_bbFbo;
  }
  if (glCheckNamedFramebufferStatus(m_bbFbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    log("renderer: back buffer %ux%u incomplete", width, height);
    return false;
  }
  return true;
}

void RendererGL::freeBackBuffer() {
  // When both names are the same object, it is left to the m_bbFbo deletion below instead of being
  // deleted twice.
  if (m_bbResolveFbo && m_bbResolveFbo != m_bbFbo) glDeleteFramebuffers(1, &m_bbResolveFbo);
  if (m_bbResolveColor) glDeleteRenderbuffers(1, &m_bbResolveColor);
  if (m_bbFbo) glDeleteFramebuffers(1, &m_bbFbo);
  if (m_bbColor) glDeleteRenderbuffers(1, &m_bbColor);
  if (m_bbDepth) glDeleteRenderbuffers(1, &m_bbDepth);
  // Clearing the names makes a repeated call do nothing, which the first makeBackBuffer relies on
  // too.
  m_bbFbo = m_bbColor = m_bbDepth = m_bbResolveFbo = m_bbResolveColor = 0;
}

// Works from any stage of init and may be called again, since released members are zeroed and zero
// names are skipped.
void RendererGL::shutdown() {
  // Deleting GL objects needs a current context. Without one there are none to delete, and only
  // the tables are emptied.
  if (m_eglContext != EGL_NO_CONTEXT || m_sdlContext) {
    for (GLuint s : m_shaders)
      if (s) glDeleteShader(s);
    for (auto& p : m_programs)
      if (p.id) glDeleteProgram(p.id);
    for (auto* table : {&m_vbs, &m_ibs, &m_dvbs, &m_dibs})
      for (auto& b : *table)
        if (b.id) glDeleteBuffers(1, &b.id);
    for (auto& t : m_textures) {
      if (t.id) glDeleteTextures(1, &t.id);
      if (t.msaa) glDeleteRenderbuffers(1, &t.msaa);
    }
    for (auto& f : m_fbs) {
      if (f.fbo) glDeleteFramebuffers(1, &f.fbo);
      if (f.resolve) glDeleteFramebuffers(1, &f.resolve);
    }
    for (auto& [key, s] : m_samplers) glDeleteSamplers(1, &s);
    freeBackBuffer();
    if (m_vao) glDeleteVertexArrays(1, &m_vao);
    if (m_transientVb) glDeleteBuffers(1, &m_transientVb);
    if (m_transientIb) glDeleteBuffers(1, &m_transientIb);
  }
  m_shaders.clear();
  m_programs.clear();
  m_vbs.clear();
  m_ibs.clear();
  m_dvbs.clear();
  m_dibs.clear();
  m_textures.clear();
  m_fbs.clear();
  m_samplers.clear();
  m_vao = m_transientVb = m_transientIb = 0;
  if (m_sdlContext) {
    // The context is released from the thread before it is deleted, and only after the GL objects
    // above are gone. The EGL branch below keeps the same order.
    SDL_GL_MakeCurrent(m_window, nullptr);
    SDL_GL_DeleteContext(m_sdlContext);
    m_sdlContext = nullptr;
    m_window = nullptr;
  }
  if (m_display != EGL_NO_DISPLAY) {
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_eglContext != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_eglContext);
    eglTerminate(m_display);
    m_display = EGL_NO_DISPLAY;
    m_eglContext = EGL_NO_CONTEXT;
  }
}

// Only the back buffer is rebuilt. Frame buffers made by createFrameBuffer keep their own size and
// sample count.
void RendererGL::reset(uint32_t width, uint32_t height, uint32_t flags) {
  m_resetFlags = flags;
  makeBackBuffer(width, height, 1 << ((flags & BGFX_RESET_MSAA_MASK) >> BGFX_RESET_MSAA_SHIFT));
  if (m_window) SDL_GL_SetSwapInterval((flags & BGFX_RESET_VSYNC) ? 1 : 0);
}

// ---- shaders and programs ---------------------------------------------------------------------------------

std::string stripComments(const std::string& src) {
  std::string out;
  out.reserve(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    if (src.compare(i, 2, "//") == 0) {
      while (i < src.size() && src[i] != '\n') ++i;
      // The scan stopped on the newline and the loop's increment steps over it, so it is put back
      // here.
      out += '\n';
    } else if (src.compare(i, 2, "/*") == 0) {
      size_t end = src.find("*/", i + 2);
      // This stops on the closing slash, which the loop's increment then passes. An unterminated
      // comment swallows the rest of the text.
      i = end == std::string::npos ? src.size() : end + 1;
      out += ' ';
    } else {
      out += src[i];
    }
  }
  return out;
}

// The shader's stage is deduced from its text and reported through isVertex, since the caller
// passes only source. The slot is filled only after a successful compile, so a failure leaves the
// table as it was.
bool RendererGL::createShader(uint16_t idx, const char* source, uint32_t size, bool& isVertex) {
  // The text ends at size bytes or at the first zero byte, whichever comes first, so it need not
  // be terminated.
  std::string src(source, strnlen(source, size));
  std::string code = stripComments(src);
  // The search runs on the stripped text, so a fragment shader that merely mentions gl_Position in
  // a comment is still compiled as a fragment shader.
  isVertex = code.find("gl_Position") != std::string::npos;
  // The directive has to precede all other code, so it is put in front. This moves the text down
  // one line, and line numbers in the compiler's messages are then one higher than in the caller's
  // source.
  if (code.find("#version") == std::string::npos) src = "#version 450 core\n" + src;
  GLuint id = glCreateShader(isVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* text = src.c_str();
  glShaderSource(id, 1, &text, nullptr);
  glCompileShader(id);
  GLint ok = 0;
  glGetShaderiv(id, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char info[2048] = {};
    glGetShaderInfoLog(id, sizeof(info), nullptr, info);
    log("renderer: %s shader does not compile: %s", isVertex ? "vertex" : "fragment", info);
    glDeleteShader(id);
    return false;
  }
  at(m_shaders, idx) = id;
  return true;
}

// Programs linked from this shader keep working, because createProgram detaches its shaders after
// linking.
void RendererGL::destroyShader(uint16_t idx) {
  if (idx < m_shaders.size() && m_shaders[idx]) {
    glDeleteShader(m_shaders[idx]);
    m_shaders[idx] = 0;
  }
}

// Both shader handles must name compiled shaders, as they index m_shaders directly. Beyond
// linking, this gathers the attribute mask and the uniform list that draw and uploadUniforms work
// from.
bool RendererGL::createProgram(uint16_t idx, uint16_t vsh, uint16_t fsh) {
  GLuint id = glCreateProgram();
  glAttachShader(id, m_shaders[vsh]);
  glAttachShader(id, m_shaders[fsh]);
  // Attribute locations take effect only at link time, so they have to be bound before
  // glLinkProgram.
  for (GLuint a = 0; a < m_maxAttribs; ++a) glBindAttribLocation(id, a, kAttribNames[a]);
  glLinkProgram(id);
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  // Detaching lets a later destroyShader really free the shader, which GL would otherwise keep
  // alive for as long as the program exists.
  glDetachShader(id, m_shaders[vsh]);
  glDetachShader(id, m_shaders[fsh]);
  if (!ok) {
    char info[2048] = {};
    glGetProgramInfoLog(id, sizeof(info), nullptr, info);
    log("renderer: program does not link: %s", info);
    glDeleteProgram(id);
    return false;
  }
  GLProgram p;
  p.id = id;
  for (uint32_t a = 0; a < m_maxAttribs; ++a) {
    // The linker drops attributes the shader never reads, and those return -1 and leave their bit
    // clear.
    if (glGetAttribLocation(id, kAttribNames[a]) >= 0) p.attribMask |= 1u << a;
  }
  GLint count = 0;
  glGetProgramiv(id, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char name[256];
    GLsizei len = 0;
    GLint usize = 0;
    GLenum utype = 0;
    glGetActiveUniform(id, GLuint(i), sizeof(name), &len, &usize, &utype, name);
    std::string n(name, size_t(len));
    // GL reports an array by its first element, so "u_lights[0]" is stored as "u_lights". The
    // location query below still uses the name as GL gave it.
    if (n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0) n.resize(n.size() - 3);
    GLint loc = glGetUniformLocation(id, name);
    if (loc < 0) continue;  // members of uniform blocks
    Predefined pre = n == "u_view"            ? Predefined::View
                     : n == "u_viewProj"      ? Predefined::ViewProj
                     : n == "u_model"         ? Predefined::Model
                     : n == "u_modelView"     ? Predefined::ModelView
                     : n == "u_modelViewProj" ? Predefined::ModelViewProj
                                              : Predefined::None;
    // The handle stays invalid until uploadUniforms looks the name up, so a program may be linked
    // before its uniforms are created.
    p.uniforms.push_back(GLUniform{loc, utype, usize, n, pre, kInvalidHandle});
  }
  at(m_programs, idx) = std::move(p);
  return true;
}

void RendererGL::destroyProgram(uint16_t idx) {
  if (idx < m_programs.size() && m_programs[idx].id) {
    glDeleteProgram(m_programs[idx].id);
    m_programs[idx] = GLProgram{};
  }
}

// ---- buffers
// -------------------------------------------------------------------------------------------------

bool RendererGL::createBuffer(bool isIndex, Source kind, uint16_t idx, const void* data, uint32_t size) {
  // The kind of buffer and the index flag choose one of four tables, and destroyBuffer must choose
  // in the same way to find the buffer again.
  auto& table = kind == Source::Dynamic ? (isIndex ? m_dibs : m_dvbs) : (isIndex ? m_ibs : m_vbs);
  GLBuffer b;
  b.size = size;
  glCreateBuffers(1, &b.id);
  std::vector<uint8_t> zeros;
  // GL leaves a store undefined when it is given no data, so zeros are uploaded in its place.
  if (!data) {
    zeros.assign(size, 0);
    data = zeros.data();
  }
  glNamedBufferData(b.id, size, data, kind == Source::Dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  at(table, idx) = b;
  return true;
}

// Grows a dynamic buffer and keeps its contents. Going from 100 to 160 bytes copies the first 100
// and leaves 60 zeros behind them. A smaller or equal size changes nothing.
void RendererGL::resizeBuffer(bool isIndex, uint16_t idx, uint32_t newSize) {
  GLBuffer* b = buffer(isIndex ? m_dibs : m_dvbs, idx);
  if (!b || newSize <= b->size) return;
  GLuint grown = 0;
  // A second buffer is needed because reallocating the same one would throw its contents away. The
  // GL name therefore changes, and users must fetch it from the table each time, as draw does.
  glCreateBuffers(1, &grown);
  std::vector<uint8_t> zeros(newSize, 0);
  glNamedBufferData(grown, newSize, zeros.data(), GL_DYNAMIC_DRAW);
  glCopyNamedBufferSubData(b->id, grown, 0, 0, b->size);
  glDeleteBuffers(1, &b->id);
  b->id = grown;
  b->size = newSize;
}

void RendererGL::destroyBuffer(bool isIndex, Source kind, uint16_t idx) {
  auto& table = kind == Source::Dynamic ? (isIndex ? m_dibs : m_dvbs) : (isIndex ? m_ibs : m_vbs);
  if (GLBuffer* b = buffer(table, idx)) {
    glDeleteBuffers(1, &b->id);
    *b = GLBuffer{};
  }
}

// ---- textures and frame buffers
// --------------------------------------------------------------------------------

bool RendererGL::createTexture(uint16_t idx, const TextureMeta& meta, const uint8_t* data, uint32_t size) {
  GLFormat f = glFormat(meta.format);
  // Rejecting an unknown format here means there is nothing to clean up yet.
  if (!f.internal) return false;
  GLTexture t;
  t.meta = meta;
  // The error flag may still hold an error of an earlier call (a draw into an incomplete frame buffer, say):
  // clear it, so that only this texture's own calls decide below.
  while (glGetError() != GL_NO_ERROR) {
  }
  glCreateTextures(GL_TEXTURE_2D, 1, &t.id);
  // Storage made this way is immutable: size, format and number of levels are fixed for the
  // texture's life, and only the contents can change.
  glTextureStorage2D(t.id, meta.numMips, f.internal, meta.width, meta.height);
  glTextureParameteri(t.id, GL_TEXTURE_MAX_LEVEL, meta.numMips - 1);
  if (meta.format == TextureFormat::A8) {
    // The single stored channel is read as alpha and the colour reads as zero, so a shader sees
    // (0, 0, 0, a).
    const GLint swizzle[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
    glTextureParameteriv(t.id, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  } else if (!meta.hasAlpha) {
    // A texture declared to have no alpha reads as opaque, whatever the fourth byte of its data
    // holds.
    glTextureParameteri(t.id, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  }
  if (data) {
    uint32_t offset = 0;
    for (uint8_t m = 0; m < meta.numMips; ++m) {
      // Each level halves the size, rounded down and never below 1: a 5x3 texture has levels of
      // 5x3, 2x1 and 1x1.
      uint32_t w = std::max(1, meta.width >> m), h = std::max(1, meta.height >> m);
      // The cast requires that bgfx and bimg number their texture formats identically.
      uint32_t bytes = bimg::imageGetSize(bimg::TextureFormat::Enum(meta.format), w, h);
      // Data that ends early leaves the remaining levels without an upload, instead of reading
      // past its end.
      if (offset + bytes > size) break;
      if (f.compressed) {
        glCompressedTextureSubImage2D(t.id, m, 0, 0, GLsizei(w), GLsizei(h), f.internal, GLsizei(bytes),
                                      data + offset);
      } else {
        glTextureSubImage2D(t.id, m, 0, 0, GLsizei(w), GLsizei(h), f.format, f.type, data + offset);
      }
      offset += bytes;
    }
  } else if (!f.compressed && !(meta.flags & BGFX_TEXTURE_RT_MASK)) {
    // Storage starts undefined; a texture made without data reads as zeros, as it does on the recording
    // back end, so that its owner can upload just the parts it writes. (Targets get their views' clears.)
    for (uint8_t m = 0; m < meta.numMips; ++m) glClearTexImage(t.id, m, f.format, f.type, nullptr);
  }
  // For render targets this field is one more than the logarithm of the sample count: 1 is an
  // ordinary target and 3 gives 1 << 2, or 4 samples.
  uint32_t msaaCode = uint32_t((meta.flags & BGFX_TEXTURE_RT_MSAA_MASK) >> BGFX_TEXTURE_RT_MSAA_SHIFT);
  if ((meta.flags & BGFX_TEXTURE_RT_MASK) && msaaCode > 1) {
    t.samples = clampSamples(1 << (msaaCode - 1));
    // If the device limit brings the count down to 1, no second buffer is made and the texture is
    // rendered to directly.
    if (t.samples > 1) {
      glCreateRenderbuffers(1, &t.msaa);
      glNamedRenderbufferStorageMultisample(t.msaa, t.samples, f.internal, meta.width, meta.height);
    }
  }
  // One query covers the calls since the flag was cleared, out-of-memory errors in storage
  // allocation included. Both objects are then deleted and the table is left untouched.
  GLenum err = glGetError();
  if (err != GL_NO_ERROR) {
    log("renderer: texture %ux%u format %d failed (0x%x)", meta.width, meta.height, int(meta.format), err);
    glDeleteTextures(1, &t.id);
    if (t.msaa) glDeleteRenderbuffers(1, &t.msaa);
    return false;
  }
  at(m_textures, idx) = t;
  return true;
}

void RendererGL::destroyTexture(uint16_t idx) {
  if (idx >= m_textures.size()) return;
  GLTexture& t = m_textures[idx];
  if (t.id) glDeleteTextures(1, &t.id);
  if (t.msaa) glDeleteRenderbuffers(1, &t.msaa);
  t = GLTexture{};
}

// The attachments must be live textures, as they index m_textures directly. The frame buffer does
// not own them, so destroyFrameBuffer leaves them alone.
bool RendererGL::createFrameBuffer(uint16_t idx, const FrameBufferMeta& meta) {
  GLFrameBuffer fb;
  fb.width = meta.width;
  fb.height = meta.height;
  bool msaa = false;
  // One multisampled attachment is enough to make the whole frame buffer multisampled, because GL
  // demands equal sample counts on all attachments.
  for (uint16_t a : meta.attachments) msaa = msaa || m_textures[a].msaa != 0;
  glCreateFramebuffers(1, &fb.fbo);
  if (msaa) glCreateFramebuffers(1, &fb.resolve);
  GLenum drawBuffers[8];
  for (uint16_t a : meta.attachments) {
    const GLTexture& t = m_textures[a];
    GLenum point;
    // This format carries stencil as well, so it needs the combined attachment point. With the
    // depth point alone, stencil clears would have no effect.
    if (t.meta.format == TextureFormat::D24S8) {
      point = GL_DEPTH_STENCIL_ATTACHMENT;
      fb.hasDepth = true;
    } else if (bimg::isDepth(bimg::TextureFormat::Enum(t.meta.format))) {
      point = GL_DEPTH_ATTACHMENT;
      fb.hasDepth = true;
    } else {
      // Colour attachments are numbered among themselves, so a list of colour, depth, colour uses
      // points 0, depth and 1.
      point = GL_COLOR_ATTACHMENT0 + fb.numColor;
      drawBuffers[fb.numColor++] = point;
    }
    if (msaa) {
      if (t.msaa) {
        glNamedFramebufferRenderbuffer(fb.fbo, point, GL_RENDERBUFFER, t.msaa);
      } else {
        log("renderer: frame buffer mixes multisampled and single-sampled attachments");
      }
      // The texture always joins the resolve frame buffer at the same point as its render buffer
      // in fbo, so resolve can copy between equal points.
      glNamedFramebufferTexture(fb.resolve, point, t.id, 0);
    } else {
      glNamedFramebufferTexture(fb.fbo, point, t.id, 0);
    }
  }
  if (fb.numColor) {
    // By default GL writes only to colour attachment 0, so further targets receive nothing unless
    // they are listed here.
    glNamedFramebufferDrawBuffers(fb.fbo, GLsizei(fb.numColor), drawBuffers);
    if (fb.resolve) glNamedFramebufferDrawBuffers(fb.resolve, GLsizei(fb.numColor), drawBuffers);
  } else {
    // A depth-only frame buffer has no colour to write or read, so both directions are switched
    // off.
    glNamedFramebufferDrawBuffer(fb.fbo, GL_NONE);
    glNamedFramebufferReadBuffer(fb.fbo, GL_NONE);
  }
  if (glCheckNamedFramebufferStatus(fb.fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    log("renderer: frame buffer %ux%u incomplete", meta.width, meta.height);
    glDeleteFramebuffers(1, &fb.fbo);
    if (fb.resolve) glDeleteFramebuffers(1, &fb.resolve);
    return false;
  }
  at(m_fbs, idx) = fb;
  return true;
}

void RendererGL::destroyFrameBuffer(uint16_t idx) {
  if (idx >= m_fbs.size()) return;
  GLFrameBuffer& f = m_fbs[idx];
  if (f.fbo) glDeleteFramebuffers(1, &f.fbo);
  if (f.resolve) glDeleteFramebuffers(1, &f.resolve);
  f = GLFrameBuffer{};
}

// Copies the multisampled image into the textures. execute calls it after the draws of each view,
// so that later views, blits, screen shots and read-backs find the finished picture. Without
// multisampling there is nothing to copy.
void RendererGL::resolve(const GLFrameBuffer& fb) {
  if (!fb.resolve) return;
  // Blits obey the scissor test: a scissor left by the view's last draw must not clip the resolve.
  glDisable(GL_SCISSOR_TEST);
  // A colour blit reads one attachment but writes to all enabled draw buffers, so the attachments
  // are copied one at a time with just the matching buffer selected.
  for (uint32_t i = 0; i < fb.numColor; ++i) {
    glNamedFramebufferReadBuffer(fb.fbo, GL_COLOR_ATTACHMENT0 + i);
    glNamedFramebufferDrawBuffer(fb.resolve, GL_COLOR_ATTACHMENT0 + i);
    glBlitNamedFramebuffer(fb.fbo, fb.resolve, 0, 0, fb.width, fb.height, 0, 0, fb.width, fb.height,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  if (fb.hasDepth) {
    // GL permits only nearest filtering when a blit includes depth. Stencil is not copied.
    glBlitNamedFramebuffer(fb.fbo, fb.resolve, 0, 0, fb.width, fb.height, 0, 0, fb.width, fb.height,
                           GL_DEPTH_BUFFER_BIT, GL_NEAREST);
  }
  if (fb.numColor) {
    GLenum drawBuffers[8];
    // The loop above left only the last attachment selected, so the full list made by
    // createFrameBuffer is restored.
    for (uint32_t i = 0; i < fb.numColor; ++i) drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
    glNamedFramebufferDrawBuffers(fb.resolve, GLsizei(fb.numColor), drawBuffers);
  }
}

// ---- draw state
// ------------------------------------------------------------------------------------------------

GLuint RendererGL::sampler(uint32_t flags, bool hasMips) {
  // Bit 0 holds the mip flag and the sampler flags sit above it, which needs 33 bits in all. Flags
  // of 5 with mips give key 11, and without mips 10.
  uint64_t key = (uint64_t(flags) << 1) | (hasMips ? 1 : 0);
  auto it = m_samplers.find(key);
  if (it != m_samplers.end()) return it->second;
  GLuint s = 0;
  glCreateSamplers(1, &s);
  auto wrap = [](uint32_t mode) -> GLint {
    switch (mode) {
      case 1:
        return GL_MIRRORED_REPEAT;
      case 2:
        return GL_CLAMP_TO_EDGE;
      case 3:
        return GL_CLAMP_TO_BORDER;
      default:
        return GL_REPEAT;
    }
  };
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap((flags & BGFX_SAMPLER_U_MASK) >> BGFX_SAMPLER_U_SHIFT));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap((flags & BGFX_SAMPLER_V_MASK) >> BGFX_SAMPLER_V_SHIFT));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_R, wrap((flags & BGFX_SAMPLER_W_MASK) >> BGFX_SAMPLER_W_SHIFT));
  bool minPoint = (flags & BGFX_SAMPLER_MIN_MASK) == BGFX_SAMPLER_MIN_POINT;
  bool magPoint = (flags & BGFX_SAMPLER_MAG_MASK) == BGFX_SAMPLER_MAG_POINT;
  bool mipPoint = (flags & BGFX_SAMPLER_MIP_MASK) != 0;
  GLint minFilter = minPoint ? GL_NEAREST : GL_LINEAR;
  // The mipmap filters are chosen only for textures with more than one level. Otherwise the mip
  // flag has no effect.
  if (hasMips) {
    minFilter = minPoint ? (mipPoint ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR)
                         : (mipPoint ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
  }
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magPoint ? GL_NEAREST : GL_LINEAR);
  uint32_t compare = (flags & BGFX_SAMPLER_COMPARE_MASK) >> BGFX_SAMPLER_COMPARE_SHIFT;
  if (compare) {
    static const GLenum funcs[] = {GL_LESS,    GL_LEQUAL,   GL_EQUAL, GL_GEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_NEVER, GL_ALWAYS};
    glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    // Code 0 means no comparison, so code 1 maps to the first entry and code 2 to GL_LEQUAL. The
    // clamp keeps larger codes inside the eight entries.
    glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, GLint(funcs[std::min<uint32_t>(compare, 8) - 1]));
  }
  m_samplers[key] = s;
  return s;
}

// Sets both the on and the off side of each state it handles, so a draw does not inherit these
// settings from the one before it.
void RendererGL::applyState(uint64_t state, uint32_t rgba) {
  glColorMask((state & BGFX_STATE_WRITE_R) != 0, (state & BGFX_STATE_WRITE_G) != 0,
              (state & BGFX_STATE_WRITE_B) != 0, (state & BGFX_STATE_WRITE_A) != 0);
  uint32_t depthTest = uint32_t((state & BGFX_STATE_DEPTH_TEST_MASK) >> BGFX_STATE_DEPTH_TEST_SHIFT);
  bool writeZ = (state & BGFX_STATE_WRITE_Z) != 0;
  // GL writes no depth while the depth test is off. A draw that only writes depth therefore
  // enables the test with entry 0, GL_ALWAYS, so that every fragment passes.
  if (depthTest || writeZ) {
    static const GLenum funcs[] = {GL_ALWAYS,  GL_LESS,     GL_LEQUAL, GL_EQUAL, GL_GEQUAL,
                                   GL_GREATER, GL_NOTEQUAL, GL_NEVER,  GL_ALWAYS};
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(funcs[std::min<uint32_t>(depthTest, 8)]);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(writeZ ? GL_TRUE : GL_FALSE);

  // Windings are named as seen on screen (y down), the way callers describe their geometry.
  uint64_t cull = state & BGFX_STATE_CULL_MASK;
  if (cull) {
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    // Counter-clockwise faces are the front, so culling clockwise ones means culling the back. Any
    // other non-zero value culls the front.
    glCullFace(cull == BGFX_STATE_CULL_CW ? GL_BACK : GL_FRONT);
  } else {
    glDisable(GL_CULL_FACE);
  }

  uint64_t blend = (state & BGFX_STATE_BLEND_MASK) >> BGFX_STATE_BLEND_SHIFT;
  if (blend) {
    static const GLenum factors[] = {GL_ZERO,
                                     GL_ZERO,
                                     GL_ONE,
                                     GL_SRC_COLOR,
                                     GL_ONE_MINUS_SRC_COLOR,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA,
                                     GL_ONE_MINUS_DST_ALPHA,
                                     GL_DST_COLOR,
                                     GL_ONE_MINUS_DST_COLOR,
                                     GL_SRC_ALPHA_SATURATE,
                                     GL_CONSTANT_COLOR,
                                     GL_ONE_MINUS_CONSTANT_COLOR,
                                     GL_ONE,
                                     GL_ONE};
    static const GLenum equations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                                       GL_MIN,      GL_MAX,           GL_FUNC_ADD,
                                       GL_FUNC_ADD, GL_FUNC_ADD};
    glEnable(GL_BLEND);
    // The field packs four 4-bit factors, lowest first: source colour, destination colour, source
    // alpha, destination alpha. For 0x6565 both pairs are GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA.
    // The table has 16 entries, so no nibble can index past it.
    glBlendFuncSeparate(factors[blend & 0xf], factors[(blend >> 4) & 0xf], factors[(blend >> 8) & 0xf],
                        factors[(blend >> 12) & 0xf]);
    uint32_t eq = uint32_t((state & BGFX_STATE_BLEND_EQUATION_MASK) >> BGFX_STATE_BLEND_EQUATION_SHIFT);
    // The low three bits select the colour equation and the next three the alpha equation. The
    // unused codes 5 to 7 fall back to addition.
    glBlendEquationSeparate(equations[eq & 7], equations[(eq >> 3) & 7]);
    // The constant colour has red in the top byte and alpha in the lowest, so 0xff000080 is full
    // red with an alpha of about 0.5.
    glBlendColor(float((rgba >> 24) & 0xff) / 255.0f, float((rgba >> 16) & 0xff) / 255.0f,
                 float((rgba >> 8) & 0xff) / 255.0f, float(rgba & 0xff) / 255.0f);
  } else {
    glDisable(GL_BLEND);
  }
  if (state & BGFX_STATE_MSAA) {
    glEnable(GL_MULTISAMPLE);
  } else {
    glDisable(GL_MULTISAMPLE);
  }
  uint32_t pointSize = uint32_t((state & BGFX_STATE_POINT_SIZE_MASK) >> BGFX_STATE_POINT_SIZE_SHIFT);
  // GL rejects a point size of 0, so an unset field gives points of size 1.
  glPointSize(float(std::max<uint32_t>(pointSize, 1)));
}

// Sends the predefined matrices and the current user values to the program. The program must
// already be in use, because the glUniform calls act on the current one.
void RendererGL::uploadUniforms(GLProgram& p, const DrawCall& d, const ViewState& v, const Frame& frame) {
  // Names are looked up once per frame and program. Handles can be destroyed and reused between
  // frames, but within one frame m_uniformNames does not change.
  if (p.resolvedFrame != m_frameSerial) {
    for (auto& u : p.uniforms) {
      if (u.predefined != Predefined::None) continue;
      auto it = m_uniformNames.find(u.name);
      u.handle = it == m_uniformNames.end() ? kInvalidHandle : it->second;
    }
    p.resolvedFrame = m_frameSerial;
  }
  // Matrices lie back to back, 16 floats each, so the draw's first matrix number times 16 is its
  // offset.
  const float* model = &frame.matrices[size_t(d.matrix) * 16];
  float tmp[16], tmp2[16];
  for (const GLUniform& u : p.uniforms) {
    switch (u.predefined) {
      case Predefined::View:
        glUniformMatrix4fv(u.location, 1, GL_FALSE, v.view);
        continue;
      case Predefined::ViewProj:
        mtxMul(tmp, v.view, v.proj);
        glUniformMatrix4fv(u.location, 1, GL_FALSE, tmp);
        continue;
      case Predefined::Model:
        // An array takes consecutive matrices, limited by both sides: with room for 32 and 20
        // supplied, 20 are sent and the rest keep their earlier values.
        glUniformMatrix4fv(u.location, std::min<GLint>(u.size, d.numMatrices), GL_FALSE, model);
        continue;
      case Predefined::ModelView:
        mtxMul(tmp, model, v.view);
        glUniformMatrix4fv(u.location, 1, GL_FALSE, tmp);
        continue;
      case Predefined::ModelViewProj:
        mtxMul(tmp, model, v.view);
        // The product is built up in the order model, view, projection. tmp2 keeps the output
        // separate from the input tmp.
        mtxMul(tmp2, tmp, v.proj);
        glUniformMatrix4fv(u.location, 1, GL_FALSE, tmp2);
        continue;
      case Predefined::None:
        break;
    }
    // A name without a live user uniform is skipped, so the program keeps whatever value it last
    // had. The same goes for a uniform that has not been set yet.
    if (u.handle == kInvalidHandle || u.handle >= m_uniformValues.size()) continue;
    const std::vector<float>& val = m_uniformValues[u.handle];
    if (val.empty()) continue;
    switch (u.type) {
      case GL_FLOAT_VEC4:
        // The count is bounded by the shader's array and by the floats stored: 12 floats hold 3
        // vectors, of which an array of 2 receives 2.
        glUniform4fv(u.location, std::min<GLint>(u.size, GLint(val.size() / 4)), val.data());
        break;
      case GL_FLOAT_MAT4:
        glUniformMatrix4fv(u.location, std::min<GLint>(u.size, GLint(val.size() / 16)), GL_FALSE, val.data());
        break;
      case GL_FLOAT_MAT3:
        glUniformMatrix3fv(u.location, std::min<GLint>(u.size, GLint(val.size() / 9)), GL_FALSE, val.data());
        break;
      case GL_SAMPLER_2D:
      case GL_SAMPLER_2D_SHADOW:
      case GL_SAMPLER_3D:
      case GL_SAMPLER_CUBE:
      case GL_INT_SAMPLER_2D:
      case GL_UNSIGNED_INT_SAMPLER_2D:
        // The stored value is the texture stage, which execute writes as a float just before the
        // draw.
        glUniform1i(u.location, GLint(val[0]));
        break;
      default:
        break;
    }
  }
}

GLenum primitive(uint64_t state) {
  switch ((state & BGFX_STATE_PT_MASK) >> BGFX_STATE_PT_SHIFT) {
    case 1:
      return GL_TRIANGLE_STRIP;
    case 2:
      return GL_LINES;
    case 3:
      return GL_LINE_STRIP;
    case 4:
      return GL_POINTS;
    default:
      return GL_TRIANGLES;
  }
}

// Issues one draw call after clamping its ranges to the buffers. If the program, a named buffer or
// the visible area is missing, it returns without drawing. The target, the viewport and the values
// in m_uniformValues must already be set by execute.
void RendererGL::draw(const DrawCall& d, const ViewState& v, const Resources& res, const Frame& frame) {
  if (d.program >= m_programs.size() || !m_programs[d.program].id) return;
  GLProgram& p = m_programs[d.program];
  // Vertex source.
  GLuint vbo = 0;
  uint32_t vbSize = 0;
  const VertexLayout* layout = nullptr;
  if (d.vb.source != Source::None && d.vb.layout < res.layouts.size()) {
    layout = &res.layouts[d.vb.layout];
    if (d.vb.source == Source::Transient) {
      vbo = m_transientVb;
      // Only the bytes written this frame count. The buffer itself may be larger and hold data of
      // an earlier frame.
      vbSize = frame.transientVbUsed;
    } else if (GLBuffer* b = buffer(d.vb.source == Source::Dynamic ? m_dvbs : m_vbs, d.vb.handle)) {
      vbo = b->id;
      vbSize = b->size;
    }
    // A layout was found but its buffer has been destroyed, so the draw is dropped.
    if (!vbo) return;
  }
  uint32_t numVertices = 0;
  if (layout) {
    // Only whole vertices count: 1000 bytes at a stride of 24 hold 41. Starting at vertex 40 and
    // asking for 10 then leaves 1, and a start beyond the end leaves 0.
    uint32_t total = vbSize / layout->m_stride;
    uint32_t start = std::min(d.vb.startVertex, total);
    numVertices = std::min(d.vb.numVertices, total - start);
  }
  if (d.numVerticesOverride != UINT32_MAX) {
    // Without a vertex buffer the shader makes its vertices from gl_VertexID.
    numVertices = layout ? std::min(numVertices, d.numVerticesOverride) : d.numVerticesOverride;
  }

  glUseProgram(p.id);
  uploadUniforms(p, d, v, frame);
  for (uint32_t stage = 0; stage < kMaxTextureSamplers; ++stage) {
    const Binding& b = d.bindings[stage];
    if (b.texture == kInvalidHandle || b.texture >= m_textures.size() || !m_textures[b.texture].id) continue;
    const GLTexture& t = m_textures[b.texture];
    // Any reserved bit in the binding's flags means that the texture's own flags, given at
    // creation, are to be used. The reserved bits are masked off before the lookup so they cannot
    // create duplicate samplers.
    uint32_t flags = (b.flags & BGFX_SAMPLER_RESERVED_MASK) ? uint32_t(t.meta.flags) : b.flags;
    glBindTextureUnit(stage, t.id);
    glBindSampler(stage, sampler(flags & ~BGFX_SAMPLER_RESERVED_MASK, t.meta.numMips > 1));
  }
  applyState(d.state, d.rgba);

  uint16_t sx = d.scissor[0], sy = d.scissor[1], sw = d.scissor[2], sh = d.scissor[3];
  // A view or draw scissor counts only when both its width and height are non-zero. If both do,
  // their intersection is used: a draw at 100,100 sized 200x200 in a view at 0,0 sized 150x400
  // leaves 100,100 sized 50x200.
  if (v.scissor[2] && v.scissor[3]) {
    if (sw && sh) {
      int x0 = std::max(sx, v.scissor[0]), y0 = std::max(sy, v.scissor[1]);
      // The sums are computed as int, so an edge beyond 65535 does not wrap around.
      int x1 = std::min(sx + sw, v.scissor[0] + v.scissor[2]),
          y1 = std::min(sy + sh, v.scissor[1] + v.scissor[3]);
      sx = uint16_t(x0);
      sy = uint16_t(y0);
      sw = uint16_t(std::max(0, x1 - x0));
      sh = uint16_t(std::max(0, y1 - y0));
      // An empty intersection has to end the draw here, because a size of 0 further down means no
      // scissor and would draw everywhere.
      if (sw == 0 || sh == 0) return;
    } else {
      sx = v.scissor[0];
      sy = v.scissor[1];
      sw = v.scissor[2];
      sh = v.scissor[3];
    }
  }
  if (sw && sh) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(sx, sy, sw, sh);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }

  // glVertexAttribPointer records the buffer bound at this moment, so the binding must come before
  // the loop.
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  for (uint32_t a = 0; a < Attrib::Count; ++a) {
    if (!(p.attribMask & (1u << a))) continue;
    if (!layout || !layout->has(Attrib::Enum(a))) {
      // The shader reads the attribute's constant value instead. Leaving the array enabled would
      // fetch from the buffer of an earlier draw.
      glDisableVertexAttribArray(a);
      continue;
    }
    uint8_t num;
    AttribType::Enum type;
    bool normalized, asInt;
    layout->decode(Attrib::Enum(a), num, type, normalized, asInt);
    // Indexed by AttribType, so the order must match that enum.
    static const GLenum types[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_INT_2_10_10_10_REV, GL_SHORT, GL_HALF_FLOAT,
                                   GL_FLOAT};
    // The start vertex is built into the pointer. That is why glDrawArrays begins at 0 below and
    // why index values count from startVertex.
    const void* offset = reinterpret_cast<const void*>(uintptr_t(d.vb.startVertex) * layout->m_stride +
                                                       layout->getOffset(Attrib::Enum(a)));
    glEnableVertexAttribArray(a);
    if (asInt && type != AttribType::Float && type != AttribType::Half) {
      glVertexAttribIPointer(a, num, types[type], layout->m_stride, offset);
    } else {
      // GL accepts the packed 10-10-10-2 type only with four components, whatever count the layout
      // gives.
      glVertexAttribPointer(a, type == AttribType::Uint10 ? 4 : num, types[type], normalized,
                            layout->m_stride, offset);
    }
  }
  GLenum mode = primitive(d.state);
  if (d.ib.source != Source::None) {
    GLuint ibo = 0;
    uint32_t ibSize = 0;
    if (d.ib.source == Source::Transient) {
      ibo = m_transientIb;
      ibSize = frame.transientIbUsed;
    } else if (GLBuffer* b = buffer(d.ib.source == Source::Dynamic ? m_dibs : m_ibs, d.ib.handle)) {
      ibo = b->id;
      ibSize = b->size;
    }
    // As with vertices, a destroyed index buffer drops the draw rather than turning it into an
    // unindexed one.
    if (!ibo) return;
    uint32_t isz = d.ib.index32 ? 4 : 2;
    uint32_t total = ibSize / isz;
    uint32_t first = std::min(d.ib.firstIndex, total);
    uint32_t count = std::min(d.ib.numIndices, total - first);
    if (count == 0) return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    // The last argument is a byte offset into the bound index buffer: first index 6 with 16-bit
    // indices gives 12. The vertex count is not used for indexed draws.
    glDrawElements(mode, GLsizei(count), d.ib.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(uintptr_t(first) * isz));
  } else if (numVertices) {
    glDrawArrays(mode, 0, GLsizei(numVertices));
  }
}

// Plays back one frame in a fixed order: uniform names, buffer and texture updates, views with
// their blits, clears and draws, then screen shots, read-backs and presenting. Each stage relies
// on the earlier ones being complete, so that a read-back, for instance, sees what this frame
// drew.
void RendererGL::execute(Frame& frame, const Resources& res, CallbackI* callback, Stats& stats) {
  m_callback = callback;

  ++m_frameSerial;
  // Uniform table, by name, as of this frame.
  m_uniformNames.clear();
  m_uniformValues.resize(res.uniforms.size());
  for (uint16_t i = 0; i < res.uniforms.size(); ++i) {
    if (res.uniforms[i].live) {
      // If two live uniforms share a name, the one with the higher handle wins.
      m_uniformNames[res.uniforms[i].name] = i;
    } else {
      // Dropping the values of a dead handle keeps them from showing up under a new uniform that
      // reuses it. Live uniforms keep their values from frame to frame.
      m_uniformValues[i].clear();
    }
  }

  // Updates first, so every draw of the frame sees them whatever the order they were issued in.
  for (const Update& u : frame.updates) {
    if (u.kind == Update::Texture) {
      if (u.handle >= m_textures.size() || !m_textures[u.handle].id) continue;
      const GLTexture& t = m_textures[u.handle];
      GLFormat f = glFormat(t.meta.format);
      uint32_t bpp = bimg::getBitsPerPixel(bimg::TextureFormat::Enum(t.meta.format)) / 8;
      // GL counts the row length in texels: a pitch of 256 bytes at 4 bytes per texel gives 64. A
      // result of 0 tells GL that the rows are as wide as the region.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, bpp ? GLint(u.pitch / bpp) : 0);
      glTextureSubImage2D(t.id, u.mip, u.x, u.y, u.width, u.height, f.format, f.type, u.mem->data);
      // The setting is global, and the uploads in createTexture expect tightly packed rows.
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else if (GLBuffer* b = buffer(u.kind == Update::DynamicVb ? m_dvbs : m_dibs, u.handle)) {
      if (u.offset < b->size) {
        // An update that runs over the end is cut: 20 bytes at offset 90 of a 100-byte buffer
        // write 10.
        glNamedBufferSubData(b->id, u.offset, std::min(u.mem->size, b->size - u.offset), u.mem->data);
      }
    }
  }
  if (frame.transientVbUsed) {
    growTransientBuffer(m_transientVb, m_transientVbSize, frame.transientVbUsed, frame.transientVb.size());
    glNamedBufferSubData(m_transientVb, 0, frame.transientVbUsed, frame.transientVb.data());
  }
  if (frame.transientIbUsed) {
    growTransientBuffer(m_transientIb, m_transientIbSize, frame.transientIbUsed, frame.transientIb.size());
    glNamedBufferSubData(m_transientIb, 0, frame.transientIbUsed, frame.transientIb.data());
  }

  // Views in ascending id; draws of one view in submission order.
  std::vector<uint32_t> order(frame.draws.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // The sort works on indices so the draw calls are not moved. It has to be stable, or draws
  // within a view would lose their submission order.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return frame.draws[a].view < frame.draws[b].view; });
  size_t next = 0;
  uint32_t numDraw = 0;
  for (uint32_t viewId = 0; viewId < kMaxViews; ++viewId) {
    // The blits of a view run before its clear and draws, and also when it has no draws. They
    // therefore see the results of lower-numbered views, already resolved.
    for (const BlitCmd& b : frame.blits) {
      if (b.view != viewId) continue;
      if (b.src >= m_textures.size() || b.dst >= m_textures.size() || !m_textures[b.src].id ||
          !m_textures[b.dst].id) {
        continue;
      }
      glCopyImageSubData(m_textures[b.src].id, GL_TEXTURE_2D, b.srcMip, b.srcX, b.srcY, 0,
                         m_textures[b.dst].id, GL_TEXTURE_2D, b.dstMip, b.dstX, b.dstY, 0, b.width, b.height,
                         1);
    }
    // A view without draw calls is not even cleared. An entry with touchOnly set is enough to get
    // its clear done.
    if (next >= order.size() || frame.draws[order[next]].view != viewId) continue;
    const ViewState& v = res.views[viewId];
    const GLFrameBuffer* fb = nullptr;
    GLuint target = m_bbFbo;
    uint16_t targetW = uint16_t(m_width), targetH = uint16_t(m_height);
    if (v.fb.idx != kInvalidHandle) {
      if (v.fb.idx < m_fbs.size() && m_fbs[v.fb.idx].fbo) {
        fb = &m_fbs[v.fb.idx];
        target = fb->fbo;
        targetW = fb->width;
        targetH = fb->height;
      } else {
        target = 0;  // destroyed frame buffer: draws of this view are dropped
      }
    }
    uint16_t x, y, w, h;
    resolveViewRect(res, v, x, y, w, h);
    // An empty rectangle stands for the whole target.
    if (w == 0 || h == 0) {
      x = y = 0;
      w = targetW;
      h = targetH;
    }
    if (target) {
      glBindFramebuffer(GL_FRAMEBUFFER, target);
      glViewport(x, y, w, h);
      if (v.clearFlags & (BGFX_CLEAR_COLOR | BGFX_CLEAR_DEPTH | BGFX_CLEAR_STENCIL)) {
        // glClear covers the whole target but obeys the scissor, which is therefore set to the
        // view's rectangle so that other views on the same target survive.
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
        GLbitfield bits = 0;
        if (v.clearFlags & BGFX_CLEAR_COLOR) {
          // Clears also obey the write masks, and the last draw may have left them off, so each
          // mask is opened before its buffer is cleared.
          glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
          uint32_t c = v.clearRgba;
          glClearColor(float(c >> 24) / 255.0f, float((c >> 16) & 0xff) / 255.0f,
                       float((c >> 8) & 0xff) / 255.0f, float(c & 0xff) / 255.0f);
          bits |= GL_COLOR_BUFFER_BIT;
        }
        if (v.clearFlags & BGFX_CLEAR_DEPTH) {
          glDepthMask(GL_TRUE);
          glClearDepthf(v.clearDepth);
          bits |= GL_DEPTH_BUFFER_BIT;
        }
        if (v.clearFlags & BGFX_CLEAR_STENCIL) {
          glStencilMask(0xff);
          glClearStencil(v.clearStencil);
          bits |= GL_STENCIL_BUFFER_BIT;
        }
        glClear(bits);
      }
    }
    // The loop runs through the view's draws even without a target. Otherwise next would stay on
    // this view and no later view would match.
    for (; next < order.size() && frame.draws[order[next]].view == viewId; ++next) {
      const DrawCall& d = frame.draws[order[next]];
      // Uniform changes are applied before the skip below, so those recorded with a touch or a
      // dropped draw still reach later draws.
      for (uint32_t i = d.uniformBegin; i < d.uniformEnd; ++i) {
        const UniformSet& s = frame.uniformLog[i];
        if (s.handle >= res.uniforms.size() || !res.uniforms[s.handle].live) continue;
        uint32_t n = s.num * uniformFloats(res.uniforms[s.handle].type);
        auto& dst = m_uniformValues[s.handle];
        // The store only grows. Setting 1 vector of an array of 4 replaces the first and keeps the
        // other three.
        if (dst.size() < n) dst.resize(n);
        std::copy_n(frame.uniformData.begin() + s.offset, n, dst.begin());
      }
      // Touch entries and draws without a target have done their work by now and are not counted.
      if (d.touchOnly || !target) continue;
      // A sampler uniform reads the stage its texture is bound to.
      for (uint8_t stage = 0; stage < kMaxTextureSamplers; ++stage) {
        const uint16_t sampler = d.bindings[stage].sampler;
        if (sampler >= res.uniforms.size() || !res.uniforms[sampler].live ||
            res.uniforms[sampler].type != UniformType::Sampler)
          continue;
        auto& dst = m_uniformValues[sampler];
        dst.assign(1, float(stage));
      }
      draw(d, v, res, frame);
      ++numDraw;
    }
    if (fb) resolve(*fb);
  }
  glDisable(GL_SCISSOR_TEST);
  // The names differ only with a multisampled back buffer. Screen shots and presenting both read
  // the resolved copy, so this comes before them.
  if (m_bbResolveFbo != m_bbFbo) {
    glBlitNamedFramebuffer(m_bbFbo, m_bbResolveFbo, 0, 0, GLint(m_width), GLint(m_height), 0, 0,
                           GLint(m_width), GLint(m_height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }

  for (const ShotCmd& s : frame.shots) {
    GLuint src = m_bbResolveFbo;
    uint32_t w = m_width, h = m_height;
    if (s.fb != kInvalidHandle) {
      // A frame buffer without colour attachments has nothing to capture, and its request is
      // skipped without calling the callback.
      if (s.fb >= m_fbs.size() || !m_fbs[s.fb].fbo || m_fbs[s.fb].numColor == 0) continue;
      const GLFrameBuffer& f = m_fbs[s.fb];
      // Pixels cannot be read from a multisampled frame buffer, so the resolved one is used where
      // it exists.
      src = f.resolve ? f.resolve : f.fbo;
      w = f.width;
      h = f.height;
    }
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    if (callback) {
      // The pixels belong to a local vector, so the callback must copy what it wants to keep.
      callback->screenShot(s.path.c_str(), w, h, w * 4, TextureFormat::BGRA8, pixels.data(),
                           uint32_t(pixels.size()), false);
    }
  }
  for (const ReadCmd& r : frame.reads) {
    if (r.texture >= m_textures.size() || !m_textures[r.texture].id) continue;
    const GLTexture& t = m_textures[r.texture];
    GLFormat f = glFormat(t.meta.format);
    // The size is that of the requested mip level, never below 1 in either direction. The
    // destination must have room for the whole level, as there is no partial read.
    uint32_t w = std::max(1, t.meta.width >> r.mip), h = std::max(1, t.meta.height >> r.mip);
    uint32_t bytes = bimg::imageGetSize(bimg::TextureFormat::Enum(t.meta.format), w, h);
    if (f.compressed) {
      glGetCompressedTextureImage(t.id, r.mip, GLsizei(bytes), r.data);
    } else {
      glGetTextureImage(t.id, r.mip, f.format, f.type, GLsizei(bytes), r.data);
    }
  }
  if (m_window) {
    int dw = 0, dh = 0;
    // The drawable can differ in size from the back buffer, so the final blit scales between them
    // with linear filtering.
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The window's row 0 is its bottom row; ours is the top.
    glBlitNamedFramebuffer(m_bbResolveFbo, 0, 0, 0, GLint(m_width), GLint(m_height), 0, dh, dw, 0,
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
    SDL_GL_SwapWindow(m_window);
  } else {
    // Without a window there is no buffer swap to submit the commands, so they are flushed
    // explicitly.
    glFlush();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // This counts calls to draw(), including those that returned early. The blit count below
  // likewise includes blits that were skipped.
  stats.numDraw = numDraw;
  stats.numBlit = uint32_t(frame.blits.size());
  stats.gpuMemoryMax = -INT64_MAX;
  stats.gpuMemoryUsed = -INT64_MAX;
}

}  // namespace

// Constructing the object touches no GL. The context is only made in init.
std::unique_ptr<RendererI> createRendererGL() { return std::make_unique<RendererGL>(); }

}  // namespace bgfx::detail
