/*
 * Fills a projectile description from script text, writes it back as text and edits its list of
 * carried effects. Loading begins with Reset, reads the root keys over those defaults and then
 * turns the attachdata groups into list entries. A script without its velocity or range stops the
 * load there, with what was read so far left in place. The bomb effect and the attached files are
 * registered with the effect manager on the way, so projectiles can later create them by name CRC.
 */
#include "effect/FlyingData.h"

#include <cstdio>
#include <cstring>

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "core/Paths.h"
#include "effect/EffectManager.h"

CDynamicPool<CFlyingData> CFlyingData::ms_pool;

namespace {

// A flag is on when its first value, read as an integer, is not 0.
bool ReadFlag(const CTextFileLoader& loader, const char* key, bool& flag) {
  int32_t value = 0;
  // A missing key returns before flag is touched, so the value Reset gave it stands.
  if (!loader.ReadTokenInt(key, value)) return false;
  flag = value != 0;
  return true;
}

// Names without a drive are relative to the script's own folder.
std::string InScriptFolder(const char* scriptName, const std::string& name) {
  // Any colon counts as a drive. The folder and the name are joined with nothing between them, so
  // the folder must come with its closing slash.
  if (name.find(':') != std::string::npos) return name;
  std::string folder;
  GetDirectoryPart(scriptName, folder);
  return folder + name;
}

// The name as the writer stores it: relative to the output folder when it lies below it.
std::string RelativeToFolder(const std::string& folder, const std::string& name) {
  std::string rest;
  if (!folder.empty() && StripPathPrefix(folder.c_str(), name.c_str(), rest)) return rest;
  return name;
}

}  // namespace

CFlyingData* CFlyingData::New() { return ms_pool.Acquire(); }

void CFlyingData::Delete(CFlyingData* data) {
  // Reset comes first because after Release the object belongs to the pool. The pointer is used
  // unchecked, so it must not be null.
  data->Reset();
  ms_pool.Release(data);
}

// Projectiles hold plain pointers to these objects, so none may still be updated once the pool is
// emptied.
void CFlyingData::ClearPool() { ms_pool.DestroyAll(); }

CFlyingData::CFlyingData() { Reset(); }

CFlyingData::~CFlyingData() = default;

void CFlyingData::Reset() {
  m_attachData.clear();
  m_fileName.clear();
  m_spreading = false;
  m_maintainParallel = false;
  m_initialVelocity = 200.0f;
  m_coneAngle = 0.0f;
  m_rollAngle = 0.0f;
  m_angularVelocity = {};
  m_gravity = 0.0f;
  m_bombRange = 10.0f;
  SetBombEffect("");
  m_homing = false;
  m_homingMaxAngle = 3.0f;
  m_homingStartTime = 0.0f;
  m_hitOnBackground = false;
  m_hitOnAnotherMonster = false;
  m_pierceCount = 0;
  m_collisionSphereRadius = 0.0f;
  m_range = 500.0f;
  m_acceleration = {};
}

// A null name clears the effect. When there is no effect manager or the registration fails, the
// name is kept but the CRC is 0, and a projectile then ends without a burst.
void CFlyingData::SetBombEffect(const char* name) {
  m_bombEffectName = name ? name : "";
  if (m_bombEffectName.empty()) {
    m_bombEffectCRC = 0;
    return;
  }
  NormalizeSlashLower(m_bombEffectName);
  uint32_t crc = 0;
  CEffectManager* effects = CEffectManager::InstancePtr();
  m_bombEffectCRC = effects && effects->RegisterEffectWithCRC(m_bombEffectName.c_str(), &crc) ? crc : 0;
}

bool CFlyingData::LoadScriptFile(const char* fileName) {
  CTextFileLoader loader;
  if (loader.LoadFile(fileName)) return LoadScript(loader, fileName);
  // A script that cannot be read leaves the defaults and its file name, nothing of what the object
  // held before.
  Reset();
  CopyNormalizedPath(fileName, m_fileName);
  return false;
}

bool CFlyingData::LoadScript(CTextFileLoader& loader, const char* fileName) {
  Reset();
  CopyNormalizedPath(fileName, m_fileName);
  CEffectManager* effects = CEffectManager::InstancePtr();
  // The loader may come from a caller with its position inside a group, and the keys below belong
  // to the root.
  loader.GoToRoot();

  ReadFlag(loader, "spreadingflag", m_spreading);
  ReadFlag(loader, "maintainparallelflag", m_maintainParallel);
  if (!loader.ReadTokenFloat("initialvelocity", m_initialVelocity)) return false;
  loader.ReadTokenFloat("coneangle", m_coneAngle);
  loader.ReadTokenFloat("rollangle", m_rollAngle);
  loader.ReadTokenVec3("angularvelocity", &m_angularVelocity.x);
  loader.ReadTokenFloat("gravity", m_gravity);
  ReadFlag(loader, "hitonbackground", m_hitOnBackground);
  ReadFlag(loader, "hitonanothermonster", m_hitOnAnotherMonster);
  if (!loader.ReadTokenInt("piercecount", m_pierceCount)) m_pierceCount = 0;
  loader.ReadTokenFloat("bombrange", m_bombRange);

  std::string bomb;
  if (!loader.ReadTokenString("bombeffect", bomb)) {
    m_bombEffectName.clear();
  } else if (!bomb.empty()) {
    m_bombEffectName = InScriptFolder(fileName, bomb);
    // The CRC is first worked out from the name itself, so the script has one even without an
    // effect manager.
    uint32_t crc = GetEffectNameCRC(m_bombEffectName.c_str());
    if (effects) effects->RegisterEffectWithCRC(m_bombEffectName.c_str(), &crc);
    m_bombEffectCRC = crc;
  }

  ReadFlag(loader, "homingflag", m_homing);
  if (!loader.ReadTokenFloat("homingstarttime", m_homingStartTime)) m_homingStartTime = 0.0f;
  // An absent key means 0 here and not the 3 degrees that Reset set.
  if (!loader.ReadTokenFloat("homingmaxangle", m_homingMaxAngle)) m_homingMaxAngle = 0.0f;
  if (!loader.ReadTokenFloat("range", m_range)) return false;
  if (!loader.ReadTokenVec3("acceleration", &m_acceleration.x)) m_acceleration = {};

  const uint32_t children = loader.CountChildren();
  for (uint32_t i = 0; i < children; ++i) {
    // An entered group must be left again on every path below, or the next index would be looked
    // up inside it.
    if (!loader.EnterChild(i)) continue;
    std::string name;
    loader.GetNodeName(name);
    if (name != "attachdata") {
      SysErrFormat("CFlyingData::LoadScriptFile Wrong Data : %s", m_fileName.c_str());
      loader.LeaveToParent();
      continue;
    }
    SAttachData attach;
    int32_t value = 0;
    if (!loader.ReadTokenInt("type", value)) {
      loader.LeaveToParent();
      continue;
    }
    attach.type = static_cast<uint32_t>(value);
    // Cleared so that a missing flytype gives path 0, which projectiles treat as follow, and not
    // the type number read just before.
    value = 0;
    loader.ReadTokenInt("flytype", value);
    attach.pathType = static_cast<uint32_t>(value);
    std::string file;
    if (loader.ReadTokenString("attachfile", file) && !file.empty()) {
      attach.fileName = InScriptFolder(fileName, file);
      if (effects) effects->RegisterEffect(attach.fileName.c_str());
    }
    int32_t tail = 0;
    loader.ReadTokenInt("tailflag", tail);
    attach.tail = tail != 0;
    if (attach.tail) {
      // These apply when the group leaves out a tail key: opaque white, one second of history and
      // a half-width of 10.
      attach.tailColor = 0xFFFFFFFFu;
      attach.tailLength = 1.0f;
      attach.tailSize = 10.0f;
      int32_t color = 0;
      if (loader.ReadTokenInt("tailcolor", color)) attach.tailColor = static_cast<uint32_t>(color);
      loader.ReadTokenFloat("taillength", attach.tailLength);
      loader.ReadTokenFloat("tailsize", attach.tailSize);
      ReadFlag(loader, "tailshaperect", attach.tailRectangle);
    }
    loader.ReadTokenFloat("roll", attach.roll);
    loader.ReadTokenFloat("distance", attach.distance);
    loader.ReadTokenFloat("period", attach.period);
    loader.ReadTokenFloat("amplitude", attach.amplitude);
    // A period that is not above 0 (NaN included) would divide the sine and swell paths by nothing.
    if (!(attach.period > 0.0f)) attach.period = 1.0f;
    m_attachData.push_back(std::move(attach));
    loader.LeaveToParent();
  }
  return true;
}

bool CFlyingData::SaveScriptFile(const char* path) const {
  FILE* file = std::fopen(path, "w");
  if (!file) return false;
  std::string folder;
  GetDirectoryPart(path, folder);
  std::fprintf(file, "SpreadingFlag           %d\n", m_spreading ? 1 : 0);
  std::fprintf(file, "MaintainParallelFlag    %d\n", m_maintainParallel ? 1 : 0);
  std::fprintf(file, "InitialVelocity         %f\n", m_initialVelocity);
  std::fprintf(file, "ConeAngle               %f\n", m_coneAngle);
  std::fprintf(file, "RollAngle               %f\n", m_rollAngle);
  std::fprintf(file, "AngularVelocity         %f %f %f\n", m_angularVelocity.x, m_angularVelocity.y,
               m_angularVelocity.z);
  std::fprintf(file, "Gravity                 %f\n", m_gravity);
  std::fprintf(file, "HitOnBackground         %d\n", m_hitOnBackground ? 1 : 0);
  std::fprintf(file, "HitOnAnotherMonster     %d\n", m_hitOnAnotherMonster ? 1 : 0);
  std::fprintf(file, "PierceCount             %d\n", m_pierceCount);
  std::fprintf(file, "CollisionSphereRadius   %f\n", m_collisionSphereRadius);
  std::fprintf(file, "BombRange               %f\n", m_bombRange);
  std::fprintf(file, "BombEffect              \"%s\"\n", RelativeToFolder(folder, m_bombEffectName).c_str());
  std::fprintf(file, "HomingFlag              %d\n", m_homing ? 1 : 0);
  std::fprintf(file, "HomingStartTime         %f\n", m_homingStartTime);
  std::fprintf(file, "HomingMaxAngle          %f\n", m_homingMaxAngle);
  std::fprintf(file, "Range                   %f\n", m_range);
  std::fprintf(file, "Acceleration            %f %f %f\n", m_acceleration.x, m_acceleration.y, m_acceleration.z);
  for (const SAttachData& attach : m_attachData) {
    std::fprintf(file, "Group AttachData\n{\n");
    std::fprintf(file, "    Type          %d\n", static_cast<int32_t>(attach.type));
    std::fprintf(file, "    FlyType       %d\n", static_cast<int32_t>(attach.pathType));
    std::fprintf(file, "    AttachFile    \"%s\"\n", RelativeToFolder(folder, attach.fileName).c_str());
    std::fprintf(file, "    TailFlag      %d\n", attach.tail ? 1 : 0);
    if (attach.tail) {
      // The colour is followed by a letter where the reader's integer conversion stops.
      std::fprintf(file, "    TailColor     %ud\n", attach.tailColor);
      std::fprintf(file, "    TailLength    %f\n", attach.tailLength);
      std::fprintf(file, "    TailSize      %f\n", attach.tailSize);
      std::fprintf(file, "    TailShapeRect %d\n", attach.tailRectangle ? 1 : 0);
    }
    std::fprintf(file, "    Roll          %f\n", attach.roll);
    std::fprintf(file, "    Distance      %f\n", attach.distance);
    std::fprintf(file, "    Period        %f\n", attach.period);
    std::fprintf(file, "    Amplitude     %f\n", attach.amplitude);
    std::fprintf(file, "}\n");
  }
  // The error flag has to be read while the file is open. On the next line fclose comes before the
  // && so that the file is closed even after a failed write.
  const bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written;
}

// The path decides what the two values mean. An offset path with 40 gets distance 40; a sine path
// with 2 and 30 gets period 2 and amplitude 30; a follow path ignores both. The returned index
// holds until an earlier entry is removed.
size_t CFlyingData::AddAttachData(uint32_t pathType, const char* fileName, float roll, float value1, float value2) {
  SAttachData attach;
  attach.type = ATTACH_EFFECT;
  attach.pathType = pathType;
  attach.fileName = fileName ? fileName : "";
  attach.roll = roll;
  attach.tailColor = 0xFFFFFFFFu;
  attach.tailLength = 1.0f;
  attach.tailSize = 10.0f;
  attach.period = 1.0f;
  if (pathType == ATTACH_PATH_OFFSET) {
    attach.distance = value1;
  } else if (pathType == ATTACH_PATH_SINE || pathType == ATTACH_PATH_SWELL) {
    // Projectiles divide by the period, so a value of 0 or less leaves it at 1.
    if (value1 > 0.0f) attach.period = value1;
    attach.amplitude = value2;
  }
  m_attachData.push_back(std::move(attach));
  return m_attachData.size() - 1;
}

void CFlyingData::DuplicateAttachData(size_t index) {
  if (index < m_attachData.size()) {
    // The copy goes to the end of the list, so existing indices stay valid; an index out of range
    // does nothing.
    SAttachData copy = m_attachData[index];
    m_attachData.push_back(std::move(copy));
  }
}

void CFlyingData::RemoveAttachData(size_t index) {
  // Later entries move down by one. Projectiles in flight keep indices into this list, so it must
  // not shrink while they use the script.
  if (index < m_attachData.size()) m_attachData.erase(m_attachData.begin() + static_cast<std::ptrdiff_t>(index));
}
