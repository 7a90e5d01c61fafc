/*
 * Records the calls made through the minimap services interface as readable text, so that a test
 * can compare them with expected strings instead of needing a real minimap. Each override formats
 * its arguments with the helpers in mini_map_stand_in and passes the line to Record, which keeps a
 * bounded queue. One shared instance serves the whole process, and a scope object installs it as
 * the current services and takes it out again. Recorded calls outlive that scope, so a test that
 * needs a fresh list calls ClearCalls.
 */
#pragma once
// The minimap for the protocol tests: every call recorded as "Name(arg, arg)" (bounded, newest last).
#include <cstdint>
#include <deque>
#include <string>

#include "features/MiniMapServices.h"

namespace mini_map_stand_in {

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Joins ready-made strings with ", " inside brackets: "MoveWayPoint" with "3", "10" and "20" gives
// "MoveWayPoint(3, 10, 20)". Arguments must already be std::string, so callers convert numbers
// first; no arguments give "Name()".
template <typename... T>
std::string Call(const char* name, const T&... args) {
  std::string text = std::string(name) + "(";
  // The comma fold runs left to right, so this is true for the first argument alone and no
  // separator precedes it.
  bool first = true;
  ((text += (first ? "" : ", ") + args, first = false), ...);
  return text + ")";
}

}  // namespace mini_map_stand_in

class CMiniMapServicesStandIn : public IMiniMapServices {
 public:
  static constexpr size_t kMaxCalls = 512;

  void ClearAtlasMarks() override { Record("ClearAtlasMarks()"); }
  void AddAtlasMark(uint8_t kind, const std::string& name, int32_t x, int32_t y) override;
  void AddServerWayPoint(uint32_t id, const std::string& name) override;
  // Recorded under the same name as the overload without vid; the third argument tells the two
  // apart.
  void AddServerWayPoint(uint32_t id, const std::string& name, uint32_t vid) override;
  void MoveWayPoint(uint32_t id, uint32_t x, uint32_t y) override;
  void RemoveWayPoint(uint32_t id) override;
  void ClearGuildAreaList() override { Record("ClearGuildAreaList()"); }
  void AddGuildAreaRect(uint32_t guildID, int32_t x, int32_t y, int32_t width, int32_t height) override;

  // Each call as "Name(arg, arg)", texts quoted.
  const std::deque<std::string>& GetCalls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }

 private:
  void Record(std::string call);

  std::deque<std::string> m_calls;
};

// A process-wide one, for the tests that install it.
inline CMiniMapServicesStandIn& GetMiniMapServicesStandIn() {
  static CMiniMapServicesStandIn standIn;
  return standIn;
}

inline void CMiniMapServicesStandIn::Record(std::string call) {
  // Making room before the push keeps the queue at kMaxCalls or fewer: call 513 drops the oldest
  // one.
  if (m_calls.size() >= kMaxCalls) m_calls.pop_front();
  m_calls.push_back(std::move(call));
}

inline void CMiniMapServicesStandIn::AddAtlasMark(uint8_t kind, const std::string& name, int32_t x,
                                                  int32_t y) {
  // std::to_string promotes the 8-bit kind to int, so kind 1 is written as "1" and not as a
  // character.
  Record(mini_map_stand_in::Call("AddAtlasMark", std::to_string(kind), mini_map_stand_in::Quoted(name),
                                 std::to_string(x), std::to_string(y)));
}

inline void CMiniMapServicesStandIn::AddServerWayPoint(uint32_t id, const std::string& name) {
  Record(mini_map_stand_in::Call("AddServerWayPoint", std::to_string(id), mini_map_stand_in::Quoted(name)));
}

inline void CMiniMapServicesStandIn::AddServerWayPoint(uint32_t id, const std::string& name, uint32_t vid) {
  Record(mini_map_stand_in::Call("AddServerWayPoint", std::to_string(id), mini_map_stand_in::Quoted(name),
                                 std::to_string(vid)));
}

inline void CMiniMapServicesStandIn::MoveWayPoint(uint32_t id, uint32_t x, uint32_t y) {
  Record(mini_map_stand_in::Call("MoveWayPoint", std::to_string(id), std::to_string(x), std::to_string(y)));
}

inline void CMiniMapServicesStandIn::RemoveWayPoint(uint32_t id) {
  Record(mini_map_stand_in::Call("RemoveWayPoint", std::to_string(id)));
}

inline void CMiniMapServicesStandIn::AddGuildAreaRect(uint32_t guildID, int32_t x, int32_t y, int32_t width,
                                                      int32_t height) {
  // Position and size are signed here and keep a minus sign in the text, unlike the unsigned
  // coordinates of MoveWayPoint.
  Record(mini_map_stand_in::Call("AddGuildAreaRect", std::to_string(guildID), std::to_string(x),
                                 std::to_string(y), std::to_string(width), std::to_string(height)));
}

// Installs the process-wide minimap services for the life of the object.
struct SMiniMapStandInInstalled {
  SMiniMapStandInInstalled() { SetMiniMapServices(&GetMiniMapServicesStandIn()); }
  // Resets to null, not to the services set before, so when two of these overlap, the first to end
  // uninstalls for both.
  ~SMiniMapStandInInstalled() { SetMiniMapServices(nullptr); }
  // A copy would uninstall the services when it died, while the original was still in scope.
  SMiniMapStandInInstalled(const SMiniMapStandInInstalled&) = delete;
  SMiniMapStandInInstalled& operator=(const SMiniMapStandInInstalled&) = delete;
};
