/*
 * Turns an effect script into pooled element objects and a list of sounds. LoadScript walks the
 * groups below the root, lets each element read its own group, then looks for a sound script whose
 * name derives from the effect's. Loading adds to the element arrays without emptying them, so an
 * object that has been loaded needs Clear before another script. The arrays own their elements
 * until Clear hands them back to the pools.
 */
#include "effect/EffectData.h"

#include "core/ErrorLog.h"
#include "core/GroupTextParser.h"
#include "effect/MeshElement.h"
#include "effect/LightElement.h"
#include "effect/ParticleSystemData.h"

CDynamicPool<CEffectData> CEffectData::ms_pool;

namespace {

const char kAssetRoot[] = "drel work/";

// Loads an element of one type into the array, or gives it back to its pool.
template <typename TElement>
void LoadElement(CTextFileLoader& loader, std::vector<TElement*>& elements) {
  TElement* element = TElement::New();
  // A group that fails to load is dropped without a report to the caller, so the other elements of
  // the effect still load.
  if (element->LoadCommonScript(loader)) {
    elements.push_back(element);
  } else {
    TElement::Delete(element);
  }
}

}  // namespace

std::string GetEffectSoundScriptName(const char* effectFileName) {
  // Case and slashes are unified first because the drive and root tests below compare exact
  // characters: "D:\Drel Work\Effect\Fire.mse" ends as "sound/effect/fire.mss". A null name acts
  // as an empty one and gives an empty result.
  std::string name = effectFileName ? effectFileName : "";
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  if (name.size() >= 3 && ((name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':' && name[2] == '/') {
    name.erase(0, 3);
  }
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  // sizeof counts the terminating null, hence the 1 taken off.
  const size_t rootLength = sizeof(kAssetRoot) - 1;
  if (name.size() <= rootLength || name.compare(0, rootLength, kAssetRoot) != 0) return std::string();
  return "sound/" + name.substr(rootLength) + ".mss";
}

CEffectData::~CEffectData() { Clear(); }

bool CEffectData::LoadScript(const char* fileName) {
  CTextFileLoader loader;
  if (!loader.LoadFile(fileName)) return false;
  return LoadScript(loader, fileName);
}

bool CEffectData::LoadScript(CTextFileLoader& loader, const char* fileName) {
  loader.GoToRoot();
  // An effect instance with radius 0 does not register for culling.
  if (!loader.ReadTokenFloat("boundingsphereradius", m_boundingRadius)) m_boundingRadius = 0.0f;
  float position[3];
  m_boundingPosition =
      loader.ReadTokenVec3("boundingsphereposition", position) ? Vector3{position[0], position[1], position[2]} : Vector3{};

  const uint32_t children = loader.CountChildren();
  // Every element is updated and drawn in every instance of the effect; no effect of the game has near
  // this many.
  constexpr uint32_t kMaxElements = 64;
  // Checked before any element is taken from a pool, so a refused script leaves no elements
  // behind.
  if (children > kMaxElements) {
    SysErrFormat("CEffectData::LoadScript: %s has %u groups; an effect has at most %u elements",
                 fileName ? fileName : "", children, kMaxElements);
    return false;
  }
  for (uint32_t i = 0; i < children; ++i) {
    if (!loader.EnterChild(i)) continue;
    std::string name;
    loader.GetNodeName(name);
    LowerCaseInPlace(name);
    if (name == "particle") {
      LoadElement(loader, m_particles);
    } else if (name == "mesh") {
      LoadElement(loader, m_meshes);
    } else if (name == "light") {
      LoadElement(loader, m_lights);
    }
    // Back to the root, so that the next index again counts the script's top-level groups.
    loader.GoToRoot();
  }

  std::string soundScript = GetEffectSoundScriptName(fileName);
  // A sound script that cannot be loaded costs the effect its sounds, not the load; clear drops
  // whatever was read before the failure.
  if (!soundScript.empty() && !LoadEffectSoundScript(soundScript.c_str(), m_sounds)) m_sounds.clear();
  return true;
}

void CEffectData::Clear() {
  for (CParticleSystemData* element : m_particles) CParticleSystemData::Delete(element);
  m_particles.clear();
  for (CLightData* element : m_lights) CLightData::Delete(element);
  m_lights.clear();
  for (CEffectMeshScript* element : m_meshes) CEffectMeshScript::Delete(element);
  m_meshes.clear();
  m_sounds.clear();
  m_boundingRadius = 0.0f;
  m_boundingPosition = Vector3{};
}

CEffectData* CEffectData::New() { return ms_pool.Acquire(); }

void CEffectData::Delete(CEffectData* data) {
  data->Clear();
  ms_pool.Release(data);
}

void CEffectData::ClearPool() {
  // Effects go first: their destructor returns elements to the three pools below, which must still
  // be there to take them.
  ms_pool.DestroyAll();
  CParticleSystemData::DestroyPool();
  CEffectMeshScript::DestroyPool();
  CLightData::DestroyPool();
}
