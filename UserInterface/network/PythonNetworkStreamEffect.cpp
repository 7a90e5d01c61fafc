// The game phase's effect packets: a special effect by its kind on a character, attached to it or played
// once where it stands, and an effect file the server names for a character.
#include <string>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "character/PythonCharacterManager.h"
#include "core/ErrorLog.h"
#include "player/GroundItemServices.h"
#include "player/PythonPlayer.h"
#include "resource/PackPath.h"

using namespace packet_bytes;

namespace {

// The effect number the server's effect file is registered under; the special-effect kinds skip it.
constexpr uint32_t kEffectFileNumber = 275;
constexpr int kEffectFileWidth = 128;

struct SSpecialEffect {
  uint32_t effect;
  bool attach;
};
// By kind, from 1.
constexpr SSpecialEffect kSpecialEffects[] = {
    {13, true},   {14, true},  {15, true},  {16, true},   {17, true},  {18, true},   {19, true},
    {20, true},   {21, false}, {22, false}, {261, false}, {262, true}, {263, false}, {264, false},
    {265, false}, {266, true}, {267, true}, {268, true},  {269, true}, {270, true},  {271, true},
    {272, true},  {273, true}, {274, true}, {276, true},  {277, true}};
constexpr uint8_t kSpecialEffectKinds = sizeof(kSpecialEffects) / sizeof(kSpecialEffects[0]);

CInstanceBase* FindEffectInstance(uint32_t vid) {
  CPythonCharacterManager* characters = CPythonCharacterManager::InstancePtr();
  return characters ? characters->GetInstancePtr(vid) : nullptr;
}

}  // namespace

// A file inside the packs: relative, or under the asset root whose drive every game file name carries;
// once normalised as pack names are, without a drive, without a way up and without control characters.
// Any other drive is an absolute path like "/x", and the normalisation alone would take its letter off.
bool IsPackRelativeEffectPath(const std::string& name) {
  static constexpr char kAssetRoot[] = "d:/drel work/";
  std::string path = name;
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  if (path.size() >= 2 && path[1] == ':' && path.compare(0, sizeof kAssetRoot - 1, kAssetRoot) != 0)
    return false;
  path = NormalizePackPathCopy(path.c_str());
  if (path.empty() || path[0] == '/' || path.find(':') != std::string::npos) return false;
  for (unsigned char c : path)
    if (c < 0x20) return false;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
      return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

bool CPythonNetworkStream::DispatchEffectPacket(uint8_t header, const uint8_t* packet, int size,
                                                bool* result) {
  switch (header) {
    case SERVER_SPECIAL_EFFECT:
      *result = RecvSpecialEffectPacket(packet, size);
      return true;
    case SERVER_EFFECT_FILE:
      *result = RecvSpecificEffectPacket(packet, size);
      return true;
    default:
      return false;
  }
}

bool CPythonNetworkStream::RecvSpecialEffectPacket(const uint8_t* packet, int size) {
  if (size < 6) return false;
  const uint8_t kind = packet[1];
  if (kind < 1 || kind > kSpecialEffectKinds) {
    SysErrFormat("%d is not a special effect number. TPacketGCSpecialEffect", int(kind));
    return true;
  }
  const SSpecialEffect& effect = kSpecialEffects[kind - 1];
  const uint32_t vid = GetU32(packet + 2);
  // The two potion kinds: the player hears their own character drink.
  if (kind <= 2) {
    CPythonPlayer* player = CPythonPlayer::InstancePtr();
    if (player && player->IsMainCharacterIndex(vid))
      if (IGroundItemServices* ground = GetGroundItemServices()) ground->PlayPotionSound();
  }
  if (CInstanceBase* instance = FindEffectInstance(vid)) {
    if (effect.attach)
      instance->AttachSpecialEffect(effect.effect);
    else
      instance->CreateSpecialEffect(effect.effect);
  }
  return true;
}

bool CPythonNetworkStream::RecvSpecificEffectPacket(const uint8_t* packet, int size) {
  if (size < 1 + 4 + kEffectFileWidth) return false;
  CInstanceBase* instance = FindEffectInstance(GetU32(packet + 1));
  if (!instance) return true;
  const std::string file = GetText(packet + 5, kEffectFileWidth);
  // The server may only name effects inside the packs.
  if (!IsPackRelativeEffectPath(file)) {
    SysErrFormat("Effect file \"%s\" is not inside the packs; refused", file.c_str());
    return true;
  }
  CInstanceBase::RegisterEffect(kEffectFileNumber, "", file.c_str(), false);
  instance->AttachSpecialEffect(kEffectFileNumber);
  return true;
}
