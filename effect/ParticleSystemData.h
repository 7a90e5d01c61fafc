#pragma once
// The particle element's data: what one "particle" group of an effect script says about an emitter
// (CEmitterProperty) and the particles it makes (CParticleProperty).
#include <cstdint>
#include <string>
#include <vector>

#include <cstddef>

#include "core/Pool.h"
#include "effect/EffectElementBase.h"

class CGraphicImage;
class CParticleInstance;

// A colour packed as alpha << 24 | red << 16 | green << 8 | blue.
using DWORDCOLOR = uint32_t;

struct SColorTimeEvent {
  float time;
  DWORDCOLOR value;
};
using TColorTimeEventTable = std::vector<SColorTimeEvent>;

// A colour channel in 0..1 as a byte: 0 at or below 0 (and for NaN), 255 from 1 on, else rounded.
uint8_t QuantizeColorChannel(float value);

class CEmitterProperty {
 public:
  enum : uint8_t { EMITTER_SHAPE_POINT, EMITTER_SHAPE_ELLIPSE, EMITTER_SHAPE_SQUARE, EMITTER_SHAPE_SPHERE };
  enum : uint8_t { EMITTER_ADVANCED_TYPE_FREE, EMITTER_ADVANCED_TYPE_OUTER, EMITTER_ADVANCED_TYPE_INNER };

  virtual ~CEmitterProperty() = default;
  void Clear();

  void GetEmissionCountPerSecond(float time, float* value) const { GetFloatTimeEventValue(time, m_emissionCountPerSecond, value); }
  void GetEmittingAngularVelocity(float time, float* value) const { GetFloatTimeEventValue(time, m_emittingAngularVelocity, value); }
  void GetEmittingDirectionX(float time, float* value) const { GetFloatTimeEventValue(time, m_emittingDirectionX, value); }
  void GetEmittingDirectionY(float time, float* value) const { GetFloatTimeEventValue(time, m_emittingDirectionY, value); }
  void GetEmittingDirectionZ(float time, float* value) const { GetFloatTimeEventValue(time, m_emittingDirectionZ, value); }
  void GetEmittingSize(float time, float* value) const { GetFloatTimeEventValue(time, m_emittingSizeTable, value); }
  void GetEmittingVelocity(float time, float* value) const { GetFloatTimeEventValue(time, m_emittingVelocity, value); }
  void GetLifeTime(float time, float* value) const { GetFloatTimeEventValue(time, m_lifeTime, value); }
  void GetSizeX(float time, float* value) const { GetFloatTimeEventValue(time, m_sizeX, value); }
  void GetSizeY(float time, float* value) const { GetFloatTimeEventValue(time, m_sizeY, value); }

  uint8_t GetEmitterShape() const { return m_emitterShape; }
  uint8_t GetEmitterAdvancedType() const { return m_emitterAdvancedType; }
  bool IsEmitFromEdge() const { return m_emitFromEdge != 0; }

  // The most particles an element may keep alive, whatever its file asks: every one is made, moved and
  // drawn each update, for every instance of the effect.
  static constexpr uint32_t kMaxEmissionCountLimit = 4096;
  uint32_t m_maxEmissionCount = 0;
  float m_cycleLength = 0.0f;
  int32_t m_cycleLoopFlag = 0;
  int32_t m_loopCount = 0;
  uint8_t m_emitterShape = 0;
  uint8_t m_emitterAdvancedType = 0;
  int32_t m_emitFromEdge = 0;
  Vector3 m_emittingSize;
  float m_emittingRadius = 0.0f;
  Vector3 m_emittingDirection;
  TFloatTimeEventTable m_emittingSizeTable;
  TFloatTimeEventTable m_emittingAngularVelocity;
  TFloatTimeEventTable m_emittingDirectionX;
  TFloatTimeEventTable m_emittingDirectionY;
  TFloatTimeEventTable m_emittingDirectionZ;
  TFloatTimeEventTable m_emittingVelocity;
  TFloatTimeEventTable m_emissionCountPerSecond;
  TFloatTimeEventTable m_lifeTime;
  TFloatTimeEventTable m_sizeX;
  TFloatTimeEventTable m_sizeY;
};

class CParticleProperty {
 public:
  enum : uint8_t {
    TEXTURE_ANIMATION_TYPE_NONE,
    TEXTURE_ANIMATION_TYPE_CW,
    TEXTURE_ANIMATION_TYPE_CCW,
    TEXTURE_ANIMATION_TYPE_RANDOM_FRAME,
    TEXTURE_ANIMATION_TYPE_RANDOM_DIRECTION,
  };
  enum : uint8_t {
    BILLBOARD_TYPE_NONE,
    BILLBOARD_TYPE_ALL,
    BILLBOARD_TYPE_Y,
    BILLBOARD_TYPE_LIE,
    BILLBOARD_TYPE_2FACE,
    BILLBOARD_TYPE_3FACE,
  };
  enum : uint8_t {
    ROTATION_TYPE_NONE,
    ROTATION_TYPE_TIME_EVENT,
    ROTATION_TYPE_CW,
    ROTATION_TYPE_CCW,
    ROTATION_TYPE_RANDOM_DIRECTION,
  };

  virtual ~CParticleProperty() = default;
  void Clear();
  // Appends the image of that name (null when there is none).
  void InsertTexture(const char* fileName);
  // Replaces a single texture; a list of two or more (an animation) is kept.
  void SetTexture(const char* fileName);

  uint8_t m_texAniType = 0;
  float m_texAniDelay = 0.05f;
  int32_t m_texAniRandomStartFrame = 0;
  uint8_t m_srcBlendType = 5;
  uint8_t m_destBlendType = 2;
  uint8_t m_colorOperationType = 4;
  uint8_t m_billboardType = 0;
  uint8_t m_rotationType = 0;
  float m_rotationSpeed = 0.0f;
  uint16_t m_rotationRandomStartBegin = 0;
  uint16_t m_rotationRandomStartEnd = 0;
  int32_t m_attachFlag = 0;
  int32_t m_stretchFlag = 0;
  TFloatTimeEventTable m_gravity;
  TFloatTimeEventTable m_airResistance;
  TFloatTimeEventTable m_scaleX;
  TFloatTimeEventTable m_scaleY;
  TFloatTimeEventTable m_rotation;
  TColorTimeEventTable m_color;
  std::vector<CGraphicImage*> m_textures;
  std::vector<std::string> m_textureNames;  // the names the list was built from, for messages and tools
  Vector3 m_rotationAxis{0.0f, 0.0f, 1.0f};
};

class CParticleSystemData : public CEffectElementBase {
 public:
  CParticleSystemData() { CParticleSystemData::OnClear(); }

  bool LoadParticleScript(CTextFileLoader& loader);
  CEmitterProperty* GetEmitterPropertyPointer() { return &m_emitter; }
  CParticleProperty* GetParticlePropertyPointer() { return &m_particle; }
  void ChangeTexture(const char* fileName) { m_particle.SetTexture(fileName); }

  // Builds a new particle's decorator chain from the particle property.
  void BuildDecorators(CParticleInstance* particle);

  static CParticleSystemData* New();
  static void Delete(CParticleSystemData* data);
  static void DestroyPool();
  static uint32_t GetPoolMadeCount() { return ms_pool.GetMadeCount(); }

 protected:
  void OnClear() override;
  bool OnLoadScript(CTextFileLoader& loader) override { return LoadParticleScript(loader); }

 private:
  bool LoadEmitter(CTextFileLoader& loader);
  bool LoadParticle(CTextFileLoader& loader);

  CEmitterProperty m_emitter;
  CParticleProperty m_particle;

  static CDynamicPool<CParticleSystemData> ms_pool;
};
