#pragma once
// What effects and trees draw and play through at run time: effect geometry and tree surfaces go to the
// renderer's scene module, the sounds of effects, of actors' motions and of the map's ambience to the sound
// manager. The application installs one set of them once the renderer and the sound manager exist, and takes
// it down before they go.
#include <cstdint>
#include <optional>
#include <vector>

#include "actor/ActorServices.h"
#include "effect/EffectRenderer.h"
#include "effect/EffectServices.h"
#include "tree/forest/TreeSceneTarget.h"
#include "world/Area.h"

class CSoundManager;

class CEffectSceneRenderer : public IEffectRenderer {
 public:
  uint64_t ConvertBlendState(uint32_t source, uint32_t destination) override;
  void DrawEffect(const SEffectVertex* vertices, uint32_t count, const Matrix4& world, uint16_t texture,
                  uint8_t colorOperation, uint64_t blend, uint64_t primitive) override;
  void BeginBatch() override;
  void EndBatch() override;
  SEffectVertex* ReserveVertices(uint32_t count, const Matrix4& world, uint16_t texture, uint8_t colorOperation,
                                 uint64_t blend) override;
  void CommitVertices(uint32_t used) override;
  // The scene module draws the vertices of a list in the order they came, and in a batch joins neighbouring
  // lists of one setting: one commit or several make the same picture.
  bool JoinsNeighbours() const override { return true; }
};

class CTreeSceneRenderer : public ITreeSceneTarget {
 public:
  TreeMeshHandle CreateTreeMesh(const TreeSurfaceVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t indexCount) override;
  // A mesh this target did not make is not drawn.
  void DrawTreeMesh(const TreeMeshHandle& mesh, const Matrix4& world, uint16_t texture, uint16_t shadowTexture,
                    float alphaReference, int kind) override;
  void DrawTreeVertices(const TreeSurfaceVertex* vertices, uint32_t count, const Matrix4& world, uint16_t texture,
                        float alphaReference) override;
};

class CEffectSoundPlayer : public IEffectSoundPlayer, public IActorSoundPlayer, public IAreaSoundPlayer {
 public:
  explicit CEffectSoundPlayer(CSoundManager& manager) : m_manager(manager) {}
  void PlayFrameSounds(const Vector3& position, uint32_t frame, const std::vector<SEffectSound>& sounds) override;
  // Motion sounds of actors: sound events, and frame sounds throttled for all but the main character.
  void PlaySound3D(float x, float y, float z, const char* fileName, int32_t playCount) override;
  void PlayFrameSounds(const Vector3& position, uint32_t frame, const std::vector<SEffectSound>& sounds,
                       bool throttle) override;
  // Ambience sounds of the map's areas.
  int32_t PlayAmbienceSound3D(float x, float y, float z, const char* fileName, int32_t loopCount) override;
  void SetSoundInstanceVolume(int32_t index, float volume) override;
  void StopSoundInstance(int32_t index) override;

 private:
  CSoundManager& m_manager;
};

// The three of them, installed for as long as the object lives (the sound player, for effects, actors and
// areas, only with a manager).
class CSceneTargets {
 public:
  explicit CSceneTargets(CSoundManager* sound);
  ~CSceneTargets();
  CSceneTargets(const CSceneTargets&) = delete;
  CSceneTargets& operator=(const CSceneTargets&) = delete;

 private:
  CEffectSceneRenderer m_effects;
  CTreeSceneRenderer m_trees;
  std::optional<CEffectSoundPlayer> m_sound;
};
