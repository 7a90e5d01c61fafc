/*
 * Loads the script of a mesh element and plays it, choosing the mesh frame and the texture frame
 * by time and handing triangles to the effect renderer. The script gives the settings per mesh,
 * and BindMesh pairs them with the meshes of the loaded file. Because the file may still be
 * loading when the script is set, binding is tried there and again in OnUpdate. Nothing is drawn
 * until it has succeeded. Two levels of frame controllers run: one for the mesh and one per
 * texture list.
 */
#include "effect/MeshElement.h"

#include <cmath>

#include "core/GroupTextParser.h"
#include "effect/EffectMesh.h"
#include "effect/ParticleSystemData.h"
#include "effect/ParticleSystemInstance.h"
#include "render/GraphicBase.h"
#include "render/GraphicImageInstance.h"
#include "resource/ResourceManager.h"

CDynamicPool<CEffectMeshScript> CEffectMeshScript::ms_pool;
CDynamicPool<CEffectMeshInstance> CEffectMeshInstance::ms_pool;
std::vector<SEffectVertex> CEffectMeshInstance::ms_vertices;

void CFrameController::Clear() {
  m_active = 1;
  m_currentFrame = 0;
  m_timeLeft = 0.0f;
  m_loopCount = 0;
  m_loopFlag = 0;
  m_maxFrame = 0;
  m_frameTime = 0.0f;
  m_startFrame = 0;
}

// The loop count of 1 and frame 0 are only a resting state; the cleared active flag is what ends
// playback.
void CFrameController::Stop() {
  m_active = 0;
  m_currentFrame = 0;
  m_loopCount = 1;
}

void CFrameController::Update(float elapsed) {
  m_timeLeft -= elapsed;
  // The step cap ends the loop even when the frame time is 0 and the time left can never climb
  // back. Time still owed after the cap stays for the next update.
  for (int step = 0; m_timeLeft < 0.0f && step < kMaxStepsPerUpdate; ++step) {
    ++m_currentFrame;
    m_timeLeft += m_frameTime;
    if (m_currentFrame < m_maxFrame) continue;
    if (!m_loopFlag) {
      Stop();
      return;
    }
    --m_loopCount;
    // With looping on, a count of 2 plays two passes. A count of 0 drops to -1, is reset to 0
    // below and loops for ever.
    if (m_loopCount == 0) {
      Stop();
      return;
    }
    if (m_loopCount < 0) m_loopCount = 0;
    m_currentFrame = 0;
  }
}

void CEffectMeshScript::OnClear() {
  m_frameDelay = 0.02f;
  m_loopFlag = 0;
  m_loopCount = 0;
  m_meshes.clear();
  m_meshFileName.clear();
}

bool CEffectMeshScript::LoadMeshScript(CTextFileLoader& loader) {
  std::string name;
  if (!loader.ReadTokenString("meshfilename", name)) return false;
  m_meshFileName = ResolveScriptFile(loader.GetSourceName(), name);
  uint32_t value = 0;
  if (!loader.ReadTokenUInt("meshanimationloopenable", value)) return false;
  m_loopFlag = static_cast<int32_t>(value);
  m_loopCount = loader.ReadTokenUInt("meshanimationloopcount", value) ? static_cast<int32_t>(value) : 0;
  if (!loader.ReadTokenFloat("meshanimationframedelay", m_frameDelay)) return false;
  uint32_t count = 0;
  // Checking the count against the child groups present also keeps a wrong number from sizing the
  // mesh list.
  if (!loader.ReadTokenUInt("meshelementcount", count) || count > loader.CountChildren()) return false;

  m_meshes.assign(count, SMeshData{});
  for (uint32_t i = 0; i < count; ++i) {
    if (!loader.EnterChild(i)) return false;
    SMeshData& mesh = m_meshes[i];
    // The chain stops at the first missing required token. The result is kept in a flag rather
    // than returned at once, so that the loader leaves the child group first.
    bool ok = loader.ReadTokenByte("billboardtype", mesh.billboardType) &&
              loader.ReadTokenInt("blendingenable", mesh.blendingEnable) &&
              loader.ReadTokenByte("blendingsrctype", mesh.blendingSrcType) &&
              loader.ReadTokenByte("blendingdesttype", mesh.blendingDestType) &&
              loader.ReadTokenInt("textureanimationloopenable", mesh.textureAnimationLoopEnable) &&
              loader.ReadTokenFloat("textureanimationframedelay", mesh.textureAnimationFrameDelay);
    if (ok) {
      if (!loader.ReadTokenUInt("textureanimationstartframe", mesh.textureAnimationStartFrame)) {
        mesh.textureAnimationStartFrame = 0;
      }
      if (!loader.ReadTokenByte("coloroperationtype", mesh.colorOperationType)) mesh.colorOperationType = 4;
      if (!loader.ReadTokenVec4("colorfactor", mesh.colorFactor)) {
        for (float& f : mesh.colorFactor) f = 1.0f;
      }
      if (!LoadFloatTimeEventTable(loader, "timeeventalpha", mesh.alphaEvents)) mesh.alphaEvents.clear();
    }
    loader.LeaveToParent();
    // Checked only after LeaveToParent, which leaves the loader at the parent group on failure
    // too.
    if (!ok) return false;
  }
  return true;
}

CEffectMeshScript* CEffectMeshScript::New() { return ms_pool.Acquire(); }

void CEffectMeshScript::Delete(CEffectMeshScript* script) {
  script->Clear();
  ms_pool.Release(script);
}

void CEffectMeshScript::DestroyPool() { ms_pool.DestroyAll(); }

Vector4 QuaternionRotationArc(const Vector3& a, const Vector3& b) {
  if (a.x == b.x && a.y == b.y && a.z == b.z) return {0.0f, 0.0f, 0.0f, 1.0f};
  // For opposite vectors the dot product is -1 and s below would be 0, a division by zero. The
  // half turn around z given instead fits vectors that lie in the xy plane, as the (0, -1, 0)
  // passed by OnRender does.
  if (a.x == -b.x && a.y == -b.y && a.z == -b.z) return {0.0f, 0.0f, 1.0f, 0.0f};
  // From (0, -1, 0) to (1, 0, 0) the dot product is 0, s is 1.414 and the cross product is (0, 0,
  // 1). The result (0, 0, 0.707, 0.707) is a quarter turn around z.
  float s = std::sqrt(2.0f * (Vector3Dot(a, b) + 1.0f));
  Vector3 c = Vector3Cross(a, b);
  return {c.x / s, c.y / s, c.z / s, s / 2.0f};
}

CEffectMeshInstance::~CEffectMeshInstance() { OnDestroy(); }

void CEffectMeshInstance::ReleaseTextures() {
  for (STextureInstance& entry : m_textures) {
    for (CGraphicImageInstance* image : entry.images) CGraphicImageInstance::Delete(image);
  }
  m_textures.clear();
}

bool CEffectMeshInstance::BindMesh(CEffectMesh* mesh) {
  // Taking the smaller count keeps each index valid both in the script and in the mesh file;
  // OnRender relies on this when it walks m_textures.
  size_t n = std::min<size_t>(m_script->GetMeshElementCount(), mesh->GetMeshDataCount());
  if (mesh->GetFrameCount() == 0 || n == 0) return false;
  m_meshController.Clear();
  m_meshController.SetMaxFrame(mesh->GetFrameCount());
  m_meshController.SetFrameTime(m_script->GetMeshAnimationFrameDelay());
  m_meshController.SetLoopFlag(m_script->GetMeshAnimationLoopEnable());
  m_meshController.SetLoopCount(m_script->GetMeshAnimationLoopCount());
  m_meshController.SetStartFrame(0);

  ReleaseTextures();
  m_textures.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const CEffectMeshScript::SMeshData& settings = m_script->GetMeshElementData(i);
    const std::vector<CGraphicImage*>& textures = *mesh->GetTextureVectorPointer(static_cast<uint32_t>(i));
    STextureInstance& entry = m_textures[i];
    // Clear leaves the loop count at 0 and nothing sets it afterwards, so a looping texture
    // repeats for as long as the element lives.
    entry.controller.Clear();
    entry.controller.SetMaxFrame(static_cast<uint32_t>(textures.size()));
    entry.controller.SetFrameTime(settings.textureAnimationFrameDelay);
    entry.controller.SetLoopFlag(settings.textureAnimationLoopEnable);
    entry.controller.SetStartFrame(settings.textureAnimationStartFrame);
    entry.images.resize(textures.size());
    for (size_t k = 0; k < textures.size(); ++k) {
      // An image instance is made even for a missing texture, so that positions in the list keep
      // matching texture frames.
      entry.images[k] = CGraphicImageInstance::New();
      if (textures[k]) entry.images[k]->AttachImage(textures[k]);
    }
  }
  m_bound = true;
  return true;
}

void CEffectMeshInstance::OnSetDataPointer(CEffectElementBase* data) {
  m_script = static_cast<CEffectMeshScript*>(data);
  if (!m_script) return;
  CEffectMesh* mesh = GetResourceAsEffectMesh(m_script->GetMeshFileName().c_str());
  if (!mesh) return;
  // The new reference is taken before the old one is released, so setting the same mesh again
  // cannot drop its last reference in between.
  mesh->AddReference();
  if (m_mesh) m_mesh->Release();
  m_mesh = mesh;
  if (!m_mesh->CallOnIsEmpty()) BindMesh(m_mesh);
}

void CEffectMeshInstance::OnInitialize() {
  m_script = nullptr;
  m_bound = false;
  m_meshController.Clear();
}

void CEffectMeshInstance::OnDestroy() {
  ReleaseTextures();
  if (m_mesh) {
    m_mesh->Release();
    m_mesh = nullptr;
  }
  m_bound = false;
  m_script = nullptr;
}

bool CEffectMeshInstance::OnUpdate(float elapsed) {
  if (!IsActive() || !m_mesh || !m_script) return false;
  if (!m_bound) {
    if (m_mesh->CallOnIsEmpty()) {
      CResourceManager* manager = CResourceManager::InstancePtr();
      // While the file waits in the load queue the element stays alive. If it is still empty and
      // no longer queued, the element ends.
      return manager && manager->IsQueuedForLoad(m_mesh->GetFileName());
    }
    if (!BindMesh(m_mesh)) return false;
    // Position and alpha keys start from 0 here, so the time spent waiting for the file does not
    // count.
    m_localTime = 0.0f;
    return true;
  }
  if (!m_meshController.IsActive()) return false;
  m_meshController.Update(elapsed);
  const uint32_t frame = m_meshController.GetCurrentFrame();
  bool textureActive = false;
  for (STextureInstance& entry : m_textures) {
    // A texture animation stands still until the mesh reaches its start frame. It counts as active
    // meanwhile, so a late starter does not end the element.
    if (!entry.images.empty() && entry.controller.IsActiveAt(frame)) entry.controller.Update(elapsed);
    if (entry.controller.IsActive()) textureActive = true;
  }
  if (!m_meshController.IsActive()) return false;
  // Once all texture animations have stopped the element ends, even if mesh frames remain. A mesh
  // without textures never steps its controller and so does not cause this.
  return textureActive;
}

void CEffectMeshInstance::OnRender() {
  // The particles written before this mesh reach the renderer before it.
  CParticleSystemInstance::CloseRenderRun();
  IEffectRenderer* renderer = GetEffectRenderer();
  if (!renderer || !IsActive() || !m_bound || !m_meshController.IsActive() || !m_mesh || !m_script ||
      !m_localMatrix) {
    return;
  }
  const uint32_t frame = m_meshController.GetCurrentFrame();
  Vector3 position;
  m_script->GetPosition(m_localTime, &position);
  Vector4 det;
  Matrix4 inverseView = Matrix4Inverse(CGraphicBase::GetViewMatrix(), &det);
  // A view matrix that cannot be inverted would put unusable numbers into the billboards.
  if (det.x == 0.0f || !std::isfinite(det.x)) inverseView = Matrix4Identity();

  for (size_t i = 0; i < m_textures.size(); ++i) {
    STextureInstance& entry = m_textures[i];
    if (!entry.controller.IsActiveAt(frame)) continue;
    const CEffectMeshScript::SMeshData& settings = m_script->GetMeshElementData(i);

    Matrix4 rotation = Matrix4Identity();
    switch (settings.billboardType) {
      // Follows the full camera orientation. The tilt, a fixed turn of about 116.6 degrees around
      // x, is applied first, and the camera's translation is removed so that only its rotation
      // remains.
      case 1: {
        Matrix4 tilt = Matrix4Identity();
        tilt.m[1][1] = -0.4480688f;
        tilt.m[1][2] = 0.8939991f;
        tilt.m[2][1] = -0.8939991f;
        tilt.m[2][2] = -0.4480688f;
        Matrix4 cameraRotation = inverseView;
        cameraRotation.m[3][0] = cameraRotation.m[3][1] = cameraRotation.m[3][2] = 0.0f;
        rotation = Matrix4Multiply(tilt, cameraRotation);
        break;
      }
      // Takes over only the x and y part of the camera axes, so the mesh's z axis stays as it is.
      case 2:
        rotation.m[0][0] = inverseView.m[0][0];
        rotation.m[0][1] = inverseView.m[0][1];
        rotation.m[1][0] = inverseView.m[1][0];
        rotation.m[1][1] = inverseView.m[1][1];
        break;
      // Points the mesh's negative y axis along its movement since the previous update. Below a
      // squared distance of 0.001, about 0.03 units, the direction is too uncertain and no
      // rotation is applied.
      case 3: {
        Vector3 before;
        m_script->GetPosition(m_localTime - m_lastElapsed, &before);
        Vector3 d = position - before;
        if (Vector3Dot(d, d) > 0.001f) {
          rotation = MatrixRotationQuaternion(QuaternionRotationArc({0.0f, -1.0f, 0.0f}, Vector3Normalize(d)));
        }
        break;
      }
      default:
        break;
    }
    // Written after the switch because some cases replace the whole matrix. The mesh thus turns
    // around its own origin, moves to its key position and then goes through the effect's matrix.
    rotation.m[3][0] = position.x;
    rotation.m[3][1] = position.y;
    rotation.m[3][2] = position.z;
    rotation.m[3][3] = 1.0f;
    const Matrix4 draw = Matrix4Multiply(rotation, *m_localMatrix);

    const CEffectMesh::SEffectMeshData* mesh = m_mesh->GetMeshDataPointer(static_cast<uint32_t>(i));
    // The controller runs on the frame count of the file, while this mesh may hold fewer frames.
    if (frame >= mesh->frames.size()) continue;
    const CEffectMesh::SEffectFrameData& frameData = mesh->frames[frame];
    if (frameData.vertices.empty() || frameData.vertexCount == 0 || frameData.vertexCount > frameData.vertices.size()) {
      continue;
    }

    // A mesh that has no textures is drawn with the invalid handle; one whose current texture is
    // not available is skipped.
    uint16_t texture = kInvalidEffectTexture;
    if (!entry.images.empty()) {
      uint32_t t = entry.controller.GetCurrentFrame();
      if (t >= entry.images.size() || !entry.images[t]) continue;
      if (!renderer->GetTextureHandle(entry.images[t], &texture)) continue;
    }

    float alpha = 1.0f;
    if (!settings.alphaEvents.empty()) GetFloatTimeEventValue(m_localTime, settings.alphaEvents, &alpha);
    // Alpha goes into the top byte, and colour factors 0, 1 and 2 into the bytes below it in that
    // order.
    const uint32_t colour = uint32_t{QuantizeColorChannel(frameData.alpha * alpha)} << 24 |
                            uint32_t{QuantizeColorChannel(settings.colorFactor[0])} << 16 |
                            uint32_t{QuantizeColorChannel(settings.colorFactor[1])} << 8 |
                            uint32_t{QuantizeColorChannel(settings.colorFactor[2])};

    // Rounds down to whole triangles: 8 vertices become 6, and 2 become 0, which is skipped below.
    const uint32_t count = frameData.vertexCount / 3 * 3;
    // The buffer is shared by all instances and refilled for each mesh, so the pointer given to
    // DrawEffect is good only until the next fill.
    ms_vertices.clear();
    for (uint32_t k = 0; k < count; ++k) {
      const CEffectMesh::SEffectVertex& v = frameData.vertices[k];
      ms_vertices.push_back({v.x, v.y, v.z, colour, v.u, v.v, 0.0f, 0.0f});
    }
    if (count == 0) continue;
    const uint64_t blend =
        settings.blendingEnable ? renderer->ConvertBlendState(settings.blendingSrcType, settings.blendingDestType) : 0;
    renderer->DrawEffect(ms_vertices.data(), count, draw, texture, settings.colorOperationType, blend,
                         EFFECT_PRIMITIVE_TRIANGLE_LIST);
  }
}

CEffectMeshInstance* CEffectMeshInstance::New() { return ms_pool.Acquire(); }

void CEffectMeshInstance::Delete(CEffectMeshInstance* instance) {
  // Destroy has to come first: once released, the object may be handed out again by New.
  instance->Destroy();
  ms_pool.Release(instance);
}

void CEffectMeshInstance::DestroyPool() { ms_pool.DestroyAll(); }
