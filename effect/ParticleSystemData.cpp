/*
 * Reads the emitter and particle groups of an effect script into the property objects that
 * particles are later made from. LoadParticleScript enters the two groups in turn, and LoadEmitter
 * and LoadParticle fill one object each; a guard brings the loader back to its starting group even
 * when a load fails. A missing required key stops the load at once, leaving the fields read so far
 * filled in, while optional keys fall back to fixed values. The four colour channels are merged
 * into one table of packed colours on the way.
 */
#include "effect/ParticleSystemData.h"

#include <algorithm>
#include <cmath>

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "render/GraphicImage.h"

CDynamicPool<CParticleSystemData> CParticleSystemData::ms_pool;

uint8_t QuantizeColorChannel(float value) {
  // Written as a negated comparison so that NaN, which fails every ordering test, ends here and
  // never reaches the cast, where it would be undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  // Adding a half before the cast cuts the fraction off gives rounding: 0.5 becomes 127.5, then
  // 128.
  return static_cast<uint8_t>(value * 255.0f + 0.5f);
}

void CEmitterProperty::Clear() {
  m_maxEmissionCount = 0;
  m_cycleLength = 0.0f;
  m_cycleLoopFlag = 0;
  m_loopCount = 0;
  m_emitterShape = 0;
  m_emitterAdvancedType = 0;
  m_emitFromEdge = 0;
  m_emittingSize = Vector3{};
  m_emittingRadius = 0.0f;
  m_emittingDirection = Vector3{};
  for (TFloatTimeEventTable* table :
       {&m_emittingSizeTable, &m_emittingAngularVelocity, &m_emittingDirectionX, &m_emittingDirectionY,
        &m_emittingDirectionZ, &m_emittingVelocity, &m_emissionCountPerSecond, &m_lifeTime, &m_sizeX, &m_sizeY}) {
    table->clear();
  }
}

// These defaults repeat the header's initialisers, and the blend and colour operation values stand
// a third time as fallbacks in LoadParticle, so a change has to be made in each place.
void CParticleProperty::Clear() {
  m_texAniType = 0;
  m_texAniDelay = 0.05f;
  m_texAniRandomStartFrame = 0;
  m_srcBlendType = 5;
  m_destBlendType = 2;
  m_colorOperationType = 4;
  m_billboardType = 0;
  m_rotationType = 0;
  m_rotationSpeed = 0.0f;
  m_rotationRandomStartBegin = 0;
  m_rotationRandomStartEnd = 0;
  m_attachFlag = 0;
  m_stretchFlag = 0;
  m_gravity.clear();
  m_airResistance.clear();
  m_scaleX.clear();
  m_scaleY.clear();
  m_rotation.clear();
  m_color.clear();
  // The list holds plain pointers, so emptying it frees no image.
  m_textures.clear();
  m_textureNames.clear();
}

// Both lists grow together, even when the image is null, so one index means the same texture in
// each.
void CParticleProperty::InsertTexture(const char* fileName) {
  m_textures.push_back(GetResourceAsImage(fileName));
  m_textureNames.emplace_back(fileName);
}

// An empty list also receives the texture. fileName must not point into m_textureNames, which is
// emptied before the name is used.
void CParticleProperty::SetTexture(const char* fileName) {
  if (m_textures.size() >= 2) return;
  m_textures.clear();
  m_textureNames.clear();
  InsertTexture(fileName);
}

void CParticleSystemData::OnClear() {
  m_emitter.Clear();
  m_particle.Clear();
}

namespace {

// An optional list: absent or odd gives the single key (0, 0).
void LoadOptionalTable(const CTextFileLoader& loader, const char* key, TFloatTimeEventTable& table) {
  // The assignment replaces whatever a failed load may have left in the table, so exactly one key
  // remains.
  if (!LoadFloatTimeEventTable(loader, key, table)) table.assign(1, SFloatTimeEvent{0.0f, 0.0f});
}

// Makes the remembered group current again on every way out.
class CGroupRestore {
 public:
  explicit CGroupRestore(CTextFileLoader& loader) : m_loader(loader), m_depth(0) {}
  // To be called only after a group was really entered: the destructor leaves one group for each
  // count, and one too many would take the loader above its starting group.
  void Entered() { ++m_depth; }
  void Left() { --m_depth; }
  ~CGroupRestore() {
    for (; m_depth > 0; --m_depth) m_loader.LeaveToParent();
  }

 private:
  CTextFileLoader& m_loader;
  int m_depth;
};

}  // namespace

// The particle limit, the shape and the tables for emission rate, life and both sizes are
// required; everything else has a fallback.
bool CParticleSystemData::LoadEmitter(CTextFileLoader& loader) {
  CEmitterProperty& e = m_emitter;
  if (!loader.ReadTokenUInt("maxemissioncount", e.m_maxEmissionCount)) return false;
  if (e.m_maxEmissionCount > CEmitterProperty::kMaxEmissionCountLimit) {
    // Logged before the value is lowered, so that the message shows what the script asked for:
    // 5000 is reported, then 4096 is kept.
    SysErrFormat("CParticleSystemData: %s asks for %u particles at a time; %u are kept", loader.GetSourceName().c_str(),
                 e.m_maxEmissionCount, CEmitterProperty::kMaxEmissionCountLimit);
    e.m_maxEmissionCount = CEmitterProperty::kMaxEmissionCountLimit;
  }
  if (!loader.ReadTokenFloat("cyclelength", e.m_cycleLength)) e.m_cycleLength = 0.05f;
  if (!loader.ReadTokenInt("cycleloopenable", e.m_cycleLoopFlag)) e.m_cycleLoopFlag = 0;
  // Read through an unsigned local because the field is signed; 4294967295 in a script is stored
  // as -1.
  uint32_t loopCount = 0;
  if (!loader.ReadTokenUInt("loopcount", loopCount)) loopCount = 0;
  e.m_loopCount = static_cast<int32_t>(loopCount);
  if (!loader.ReadTokenByte("emittershape", e.m_emitterShape)) return false;
  if (!loader.ReadTokenByte("emitteradvancedtype", e.m_emitterAdvancedType)) e.m_emitterAdvancedType = 0;
  // Scratch space shared by both vector reads; it is used only when the read succeeded, since it
  // starts uninitialised.
  float v[3];
  e.m_emittingSize = loader.ReadTokenVec3("emittingsize", v) ? Vector3{v[0], v[1], v[2]} : Vector3{};
  if (!loader.ReadTokenFloat("emittingradius", e.m_emittingRadius)) e.m_emittingRadius = 0.0f;
  if (!loader.ReadTokenInt("emitteremitfromedgeflag", e.m_emitFromEdge)) e.m_emitFromEdge = 0;
  e.m_emittingDirection = loader.ReadTokenVec3("emittingdirection", v) ? Vector3{v[0], v[1], v[2]} : Vector3{};
  LoadOptionalTable(loader, "timeeventemittingsize", e.m_emittingSizeTable);
  LoadOptionalTable(loader, "timeeventemittingangularvelocity", e.m_emittingAngularVelocity);
  LoadOptionalTable(loader, "timeeventemittingdirectionx", e.m_emittingDirectionX);
  LoadOptionalTable(loader, "timeeventemittingdirectiony", e.m_emittingDirectionY);
  LoadOptionalTable(loader, "timeeventemittingdirectionz", e.m_emittingDirectionZ);
  LoadOptionalTable(loader, "timeeventemittingvelocity", e.m_emittingVelocity);
  if (!LoadFloatTimeEventTable(loader, "timeeventemissioncountpersecond", e.m_emissionCountPerSecond)) return false;
  if (!LoadFloatTimeEventTable(loader, "timeeventlifetime", e.m_lifeTime)) return false;
  if (!LoadFloatTimeEventTable(loader, "timeeventsizex", e.m_sizeX)) return false;
  if (!LoadFloatTimeEventTable(loader, "timeeventsizey", e.m_sizeY)) return false;
  return true;
}

bool CParticleSystemData::LoadParticle(CTextFileLoader& loader) {
  CParticleProperty& p = m_particle;
  if (!loader.ReadTokenByte("srcblendtype", p.m_srcBlendType)) p.m_srcBlendType = 5;
  if (!loader.ReadTokenByte("destblendtype", p.m_destBlendType)) p.m_destBlendType = 2;
  if (!loader.ReadTokenByte("coloroperationtype", p.m_colorOperationType)) p.m_colorOperationType = 4;
  if (!loader.ReadTokenByte("billboardtype", p.m_billboardType)) return false;
  if (!loader.ReadTokenByte("rotationtype", p.m_rotationType)) return false;
  if (!loader.ReadTokenFloat("rotationspeed", p.m_rotationSpeed)) return false;
  // The angles are read as signed and stored as unsigned 16-bit values, so -90 is kept as 65446.
  int16_t begin = 0;
  int16_t end = 0;
  if (!loader.ReadTokenShort("rotationrandomstartingbegin", begin)) return false;
  if (!loader.ReadTokenShort("rotationrandomstartingend", end)) return false;
  p.m_rotationRandomStartBegin = static_cast<uint16_t>(begin);
  p.m_rotationRandomStartEnd = static_cast<uint16_t>(end);
  if (!loader.ReadTokenInt("attachenable", p.m_attachFlag)) p.m_attachFlag = 0;
  if (!loader.ReadTokenInt("stretchenable", p.m_stretchFlag)) return false;
  if (!loader.ReadTokenByte("texanitype", p.m_texAniType)) return false;
  if (!loader.ReadTokenFloat("texanidelay", p.m_texAniDelay)) return false;
  if (!loader.ReadTokenInt("texanirandomstartframeenable", p.m_texAniRandomStartFrame)) return false;

  float value = 0.0f;
  // A plain number wins over a table and becomes a single key at time 0. With neither, the table
  // stays empty, unlike the emitter's optional tables, which get a zero key. Air resistance
  // follows the same rule.
  if (loader.ReadTokenFloat("gravity", value)) {
    p.m_gravity.assign(1, SFloatTimeEvent{0.0f, value});
  } else if (!LoadFloatTimeEventTable(loader, "timeeventgravity", p.m_gravity)) {
    p.m_gravity.clear();
  }
  if (loader.ReadTokenFloat("airresistance", value)) {
    p.m_airResistance.assign(1, SFloatTimeEvent{0.0f, value});
  } else if (!LoadFloatTimeEventTable(loader, "timeeventairresistance", p.m_airResistance)) {
    p.m_airResistance.clear();
  }

  if (!LoadFloatTimeEventTable(loader, "timeeventscalex", p.m_scaleX)) return false;
  if (!LoadFloatTimeEventTable(loader, "timeeventscaley", p.m_scaleY)) return false;

  // Each channel has its own key times, but a particle has one packed colour, so the tables are
  // merged over the union of their times. With red keys at 0 and 1 and alpha keys at 0, 0.5 and 1,
  // the result has keys at 0, 0.5 and 1, and red is looked up at 0.5 as well.
  TFloatTimeEventTable channels[4];
  if (!LoadFloatTimeEventTable(loader, "timeeventcolorred", channels[0])) return false;
  if (!LoadFloatTimeEventTable(loader, "timeeventcolorgreen", channels[1])) return false;
  if (!LoadFloatTimeEventTable(loader, "timeeventcolorblue", channels[2])) return false;
  if (!LoadFloatTimeEventTable(loader, "timeeventalpha", channels[3])) return false;
  p.m_color.clear();
  std::vector<float> times;
  for (const TFloatTimeEventTable& table : channels) {
    for (const SFloatTimeEvent& key : table) times.push_back(key.time);
  }
  // std::unique drops only neighbouring duplicates, so the sort has to come first; it also puts
  // the colour keys in rising time order. Times count as equal only when they match exactly.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  for (float t : times) {
    // Held in 32 bits because a byte would be promoted to a signed int before the shift by 24. Red
    // 1, green 0.5, blue 0 and alpha 1 pack to 0xFFFF8000.
    uint32_t r = QuantizeColorChannel(GetFloatTimeEventValue(t, channels[0]));
    uint32_t g = QuantizeColorChannel(GetFloatTimeEventValue(t, channels[1]));
    uint32_t b = QuantizeColorChannel(GetFloatTimeEventValue(t, channels[2]));
    uint32_t a = QuantizeColorChannel(GetFloatTimeEventValue(t, channels[3]));
    p.m_color.push_back({t, a << 24 | r << 16 | g << 8 | b});
  }

  if (!LoadFloatTimeEventTable(loader, "timeeventrotation", p.m_rotation)) return false;

  const std::vector<std::string>* files = nullptr;
  // The key must be present, but an empty list passes and adds no texture. InsertTexture appends,
  // so loading again into the same object relies on Clear having run.
  if (!loader.FindTokens("texturefiles", &files)) return false;
  for (const std::string& name : *files) p.InsertTexture(ResolveScriptFile(loader.GetSourceName(), name).c_str());
  return true;
}

bool CParticleSystemData::LoadParticleScript(CTextFileLoader& loader) {
  CGroupRestore restore(loader);
  if (!loader.EnterChildByName("emitterproperty")) return false;
  restore.Entered();
  if (!LoadEmitter(loader)) return false;
  // The particle group is a sibling of the emitter group, so the loader has to step back up before
  // looking for it. Left then lowers the guard's count, or the destructor would leave the same
  // group twice.
  loader.LeaveToParent();
  restore.Left();
  if (!loader.EnterChildByName("particleproperty")) return false;
  restore.Entered();
  // The guard leaves the particle group after LoadParticle has returned, whatever its result.
  return LoadParticle(loader);
}

CParticleSystemData* CParticleSystemData::New() { return ms_pool.Acquire(); }

// data must not be null. It is cleared while still held by the caller; once released it may be
// handed out again by New.
void CParticleSystemData::Delete(CParticleSystemData* data) {
  data->Clear();
  ms_pool.Release(data);
}

void CParticleSystemData::DestroyPool() { ms_pool.DestroyAll(); }
