#include "features/MiniMapServices.h"

namespace {

IMiniMapServices* g_miniMapServices = nullptr;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

template <typename... T>
std::string Call(const char* name, const T&... args) {
  std::string text = std::string(name) + "(";
  bool first = true;
  ((text += (first ? "" : ", ") + args, first = false), ...);
  return text + ")";
}

}  // namespace

void CMiniMapServicesStandIn::Record(std::string call) {
  if (m_calls.size() >= kMaxCalls) m_calls.pop_front();
  m_calls.push_back(std::move(call));
}

void CMiniMapServicesStandIn::AddAtlasMark(uint8_t kind, const std::string& name, int32_t x, int32_t y) {
  Record(Call("AddAtlasMark", std::to_string(kind), Quoted(name), std::to_string(x), std::to_string(y)));
}

void CMiniMapServicesStandIn::AddServerWayPoint(uint32_t id, const std::string& name) {
  Record(Call("AddServerWayPoint", std::to_string(id), Quoted(name)));
}

void CMiniMapServicesStandIn::AddServerWayPoint(uint32_t id, const std::string& name, uint32_t vid) {
  Record(Call("AddServerWayPoint", std::to_string(id), Quoted(name), std::to_string(vid)));
}

void CMiniMapServicesStandIn::MoveWayPoint(uint32_t id, uint32_t x, uint32_t y) {
  Record(Call("MoveWayPoint", std::to_string(id), std::to_string(x), std::to_string(y)));
}

void CMiniMapServicesStandIn::RemoveWayPoint(uint32_t id) {
  Record(Call("RemoveWayPoint", std::to_string(id)));
}

void CMiniMapServicesStandIn::AddGuildAreaRect(uint32_t guildID, int32_t x, int32_t y, int32_t width,
                                               int32_t height) {
  Record(Call("AddGuildAreaRect", std::to_string(guildID), std::to_string(x), std::to_string(y),
              std::to_string(width), std::to_string(height)));
}

IMiniMapServices& GetMiniMapServices() { return g_miniMapServices ? *g_miniMapServices : GetMiniMapServicesStandIn(); }
void SetMiniMapServices(IMiniMapServices* services) { g_miniMapServices = services; }
CMiniMapServicesStandIn& GetMiniMapServicesStandIn() {
  static CMiniMapServicesStandIn standIn;
  return standIn;
}
