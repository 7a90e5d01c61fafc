/*
 * Passes effect geometry and tree surfaces on to the scene module, and effect, actor and area
 * sounds to the sound manager, keeping no drawing state of its own. CSceneTargets holds the
 * adapters as members and publishes their addresses through global setters, so callers reach them
 * through interfaces alone. A tree mesh travels as a handle that carries its own owner, while
 * streamed effect vertices are reserved first and committed once written. The installed object
 * must outlive the calls made through those pointers.
 */
#include "UserInterface/scene/SceneTargets.h"

#include <memory>

#include "UserInterface/sound/SoundManager.h"
#include "render/modules/SceneModule.h"

namespace bgfx_scene = quorvan::bgfx_scene;

namespace {

bgfx::TextureHandle Texture(uint16_t handle) { return bgfx::TextureHandle{handle}; }

// Keeps the scene module's mesh alive inside a tree mesh handle, and marks the handle as made here: a
// handle from another target has no such deleter.
struct STreeMeshHold {
  // The call operator frees nothing: the mesh is released when this deleter object is destroyed
  // with the handle's control block, so a copy of the handle keeps the mesh alive.
  std::shared_ptr<bgfx_scene::TreeMesh> mesh;
  void operator()(void*) const {}
};

}  // namespace

uint64_t CEffectSceneRenderer::ConvertBlendState(uint32_t source, uint32_t destination) {
  return bgfx_scene::ConvertBlendState(source, destination);
}

void CEffectSceneRenderer::DrawEffect(const SEffectVertex* vertices, uint32_t count, const Matrix4& world,
                                      uint16_t texture, uint8_t colorOperation, uint64_t blend, uint64_t primitive) {
  // The scene module numbers primitives 0 triangle list, 1 triangle strip, as effects do; anything else
  // an element might pass is drawn as a list.
  const uint32_t kind = primitive == EFFECT_PRIMITIVE_TRIANGLE_STRIP ? 1u : 0u;
  bgfx_scene::DrawEffectVertices(vertices, count, world, Texture(texture), colorOperation, blend, kind);
}

void CEffectSceneRenderer::BeginBatch() { bgfx_scene::BeginEffectBatch(); }
void CEffectSceneRenderer::EndBatch() { bgfx_scene::EndEffectBatch(); }

SEffectVertex* CEffectSceneRenderer::ReserveVertices(uint32_t count, const Matrix4& world, uint16_t texture,
                                                     uint8_t colorOperation, uint64_t blend) {
  return bgfx_scene::ReserveEffectVertices(count, world, Texture(texture), colorOperation, blend);
}

// Takes no texture or blend, so it can only refer to the vertices reserved just before; used is
// how many of them were really written.
void CEffectSceneRenderer::CommitVertices(uint32_t used) { bgfx_scene::CommitEffectVertices(used); }

TreeMeshHandle CTreeSceneRenderer::CreateTreeMesh(const TreeSurfaceVertex* vertices, uint32_t vertexCount,
                                                  const uint16_t* indices, uint32_t indexCount) {
  std::shared_ptr<bgfx_scene::TreeMesh> mesh = bgfx_scene::CreateTreeMesh(vertices, vertexCount, indices, indexCount);
  if (!mesh) return {};
  // Read before the move below: the handle's two arguments have no fixed evaluation order, and
  // get() after the move would give null.
  bgfx_scene::TreeMesh* raw = mesh.get();
  return TreeMeshHandle(raw, STreeMeshHold{std::move(mesh)});
}

void CTreeSceneRenderer::DrawTreeMesh(const TreeMeshHandle& mesh, const Matrix4& world, uint16_t texture,
                                      uint16_t shadowTexture, float alphaReference, int kind) {
  // The lookup matches the deleter's exact type, so an empty handle, such as a failed
  // CreateTreeMesh returns, also gives null here and draws nothing.
  const STreeMeshHold* hold = std::get_deleter<STreeMeshHold>(mesh);
  if (!hold) return;
  bgfx_scene::DrawTreeMesh(hold->mesh, world, Texture(texture), Texture(shadowTexture), alphaReference, kind == 1);
}

void CTreeSceneRenderer::DrawTreeVertices(const TreeSurfaceVertex* vertices, uint32_t count, const Matrix4& world,
                                          uint16_t texture, float alphaReference) {
  bgfx_scene::DrawTreeVertices(vertices, count, world, Texture(texture), alphaReference);
}

void CEffectSoundPlayer::PlayFrameSounds(const Vector3& position, uint32_t frame,
                                         const std::vector<SEffectSound>& sounds) {
  // Effects are never throttled: every sound of the frame plays.
  PlayFrameSounds(position, frame, sounds, false);
}

void CEffectSoundPlayer::PlaySound3D(float x, float y, float z, const char* fileName, int32_t playCount) {
  m_manager.PlaySound3D(x, y, z, fileName, playCount);
}

void CEffectSoundPlayer::PlayFrameSounds(const Vector3& position, uint32_t frame,
                                         const std::vector<SEffectSound>& sounds, bool throttle) {
  // Matches the frame number exactly, so a frame the caller skips stays silent. With sounds at
  // frames 3, 3 and 7, frame 3 sends two requests to the manager.
  for (const SEffectSound& sound : sounds)
    if (sound.frame == frame)
      m_manager.PlayThrottledSound3D(position.x, position.y, position.z, sound.fileName.c_str(), throttle);
}

int32_t CEffectSoundPlayer::PlayAmbienceSound3D(float x, float y, float z, const char* fileName,
                                                int32_t loopCount) {
  return m_manager.PlayAmbienceSound3D(x, y, z, fileName, loopCount);
}

void CEffectSoundPlayer::SetSoundInstanceVolume(int32_t index, float volume) {
  m_manager.SetSoundInstanceVolume(index, volume);
}

void CEffectSoundPlayer::StopSoundInstance(int32_t index) { m_manager.StopSoundInstance(index); }

CSceneTargets::CSceneTargets(CSoundManager* sound) {
  SetEffectRenderer(&m_effects);
  SetTreeSceneTarget(&m_trees);
  if (sound) {
    // The player must exist before its address is handed out. It is one object behind three
    // interfaces, and each setter receives the pointer converted to its own base.
    m_sound.emplace(*sound);
    SetEffectSoundPlayer(&*m_sound);
    IActorSoundPlayer::Set(&*m_sound);
    CArea::SetSoundPlayer(&*m_sound);
  }
}

// Clears a global only while it still points into this object. If set B was installed after set A,
// destroying A leaves B's pointers in place; destroying B then leaves null, not A. The test of
// m_sound comes first because an empty optional must not be dereferenced.
CSceneTargets::~CSceneTargets() {
  if (GetEffectRenderer() == &m_effects) SetEffectRenderer(nullptr);
  if (GetTreeSceneTarget() == &m_trees) SetTreeSceneTarget(nullptr);
  if (m_sound && GetEffectSoundPlayer() == &*m_sound) SetEffectSoundPlayer(nullptr);
  if (m_sound && IActorSoundPlayer::Get() == &*m_sound) IActorSoundPlayer::Set(nullptr);
  if (m_sound && CArea::GetSoundPlayer() == &*m_sound) CArea::SetSoundPlayer(nullptr);
}
