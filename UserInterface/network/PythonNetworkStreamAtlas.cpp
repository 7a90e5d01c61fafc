// The game phase's atlas packets: the NPC and warp marks of the current map, and the quest targets the
// server places, moves and removes, each a way point on the atlas with a direction effect in the world.
// Each handler gets the whole packet as the framing measured it; the pass consumes it afterwards.
#include <string>

#include "UserInterface/NetworkGameLayer.h"
#include "UserInterface/PacketBytes.h"
#include "UserInterface/network/PacketHeaders.h"
#include "UserInterface/network/PythonNetworkStream.h"
#include "core/ErrorLog.h"
#include "features/MiniMapServices.h"

using namespace packet_bytes;

namespace {

constexpr int kAtlasHead = 5;
constexpr int kAtlasMarkRecord = 1 + 129 + 4 + 4;
constexpr int kMarkNameWidth = 129;
constexpr int kTargetNameWidth = 33;
constexpr uint8_t kTargetAtPlace = 1;

}  // namespace

bool CPythonNetworkStream::DispatchAtlasPacket(uint8_t header, const uint8_t* packet, int size,
                                               bool* result) {
  switch (header) {
    case SERVER_ATLAS_MARKS:
      *result = RecvMapMarkPacket(packet, size);
      return true;
    case SERVER_TARGET_CREATE:
      *result = RecvTargetCreatePacket(packet, size);
      return true;
    case SERVER_TARGET_UPDATE:
      *result = RecvTargetUpdatePacket(packet, size);
      return true;
    case SERVER_TARGET_DELETE:
      *result = RecvTargetDeletePacket(packet, size);
      return true;
    default:
      return false;
  }
}

bool CPythonNetworkStream::RecvMapMarkPacket(const uint8_t* packet, int size) {
  // The count must name exactly the records the packet holds.
  if (size < kAtlasHead || GetU16(packet + 1) != size ||
      size - kAtlasHead != GetU16(packet + 3) * kAtlasMarkRecord) {
    SysErrFormat("Atlas mark packet of %d bytes does not hold the marks it counts", size);
    return false;
  }
  IMiniMapServices* miniMap = GetMiniMapServices();
  if (!miniMap) return true;
  miniMap->ClearAtlasMarks();
  for (int at = kAtlasHead; at < size; at += kAtlasMarkRecord) {
    const uint8_t* record = packet + at;
    miniMap->AddAtlasMark(record[0], GetText(record + 1, kMarkNameWidth),
                          static_cast<int32_t>(GetU32(record + 130)),
                          static_cast<int32_t>(GetU32(record + 134)));
  }
  return true;
}

bool CPythonNetworkStream::RecvTargetCreatePacket(const uint8_t* packet, int) {
  const uint32_t id = GetU32(packet + 1);
  const std::string name = GetText(packet + 5, kTargetNameWidth);
  const uint32_t vid = GetU32(packet + 38);
  if (packet[42] == kTargetAtPlace) {
    if (IMiniMapServices* miniMap = GetMiniMapServices()) miniMap->AddServerWayPoint(id, name);
  } else {
    if (IMiniMapServices* miniMap = GetMiniMapServices()) miniMap->AddServerWayPoint(id, name, vid);
    GetNetworkGameLayer().SetTargetCharacter(id, vid);
  }
  CallPhaseWindow(PHASE_WINDOW_GAME, "BINARY_OpenAtlasWindow", nullptr);
  return true;
}

bool CPythonNetworkStream::RecvTargetUpdatePacket(const uint8_t* packet, int) {
  const uint32_t id = GetU32(packet + 1), x = GetU32(packet + 5), y = GetU32(packet + 9);
  if (IMiniMapServices* miniMap = GetMiniMapServices()) miniMap->MoveWayPoint(id, x, y);
  GetNetworkGameLayer().SetTargetPositionEffect(id, x, y);
  return true;
}

bool CPythonNetworkStream::RecvTargetDeletePacket(const uint8_t* packet, int) {
  const uint32_t id = GetU32(packet + 1);
  if (IMiniMapServices* miniMap = GetMiniMapServices()) miniMap->RemoveWayPoint(id);
  GetNetworkGameLayer().RemoveTarget(id);
  return true;
}
