/*
 * Keeps the two name lists and turns state reports into handler calls. A setter first lists the
 * name, then announces it through Raise; a name the bound refuses stops at the first step, so the
 * handler hears nothing about it. The lists are changed before the handler runs, so a handler that
 * asks back sees the new state.
 */
#include "features/PythonMessenger.h"

CPythonMessenger::~CPythonMessenger() = default;

bool CPythonMessenger::ListFriend(const std::string& name) {
  // A listed name passes before the bound is asked, so a full list still takes updates for its own
  // names.
  if (m_friends.count(name)) return true;
  if (!m_friendBound.Admits(m_friends.size())) return false;
  m_friends.insert(name);
  return true;
}

bool CPythonMessenger::SetGuildMemberFlag(const std::string& name, uint8_t online) {
  auto it = m_guildMembers.find(name);
  if (it == m_guildMembers.end()) {
    if (!m_guildMemberBound.Admits(m_guildMembers.size())) return false;
    it = m_guildMembers.emplace(name, online).first;
  }
  it->second = online;
  return true;
}

void CPythonMessenger::SetFriendOnline(const std::string& name) {
  if (!ListFriend(name)) return;
  Raise([&](IMessengerHandler& h) { h.OnLogin(MESSENGER_GROUP_FRIEND, name); });
}

void CPythonMessenger::SetFriendOffline(const std::string& name) {
  if (!ListFriend(name)) return;
  Raise([&](IMessengerHandler& h) { h.OnLogout(MESSENGER_GROUP_FRIEND, name); });
}

void CPythonMessenger::SetFriendMobileFlag(const std::string& name, uint8_t flag) {
  if (!ListFriend(name)) return;
  Raise([&](IMessengerHandler& h) { h.OnMobile(MESSENGER_GROUP_FRIEND, name, flag); });
}

void CPythonMessenger::AddGuildMemberEntry(const std::string& name) {
  // A member already listed keeps its state; a new one starts offline and is announced as such.
  if (m_guildMembers.count(name) == 0) SetGuildMemberOffline(name);
}

void CPythonMessenger::SetGuildMemberOnline(const std::string& name) {
  if (!SetGuildMemberFlag(name, 1)) return;
  Raise([&](IMessengerHandler& h) { h.OnLogin(MESSENGER_GROUP_GUILD, name); });
}

void CPythonMessenger::SetGuildMemberOffline(const std::string& name) {
  if (!SetGuildMemberFlag(name, 0)) return;
  Raise([&](IMessengerHandler& h) { h.OnLogout(MESSENGER_GROUP_GUILD, name); });
}

void CPythonMessenger::DropGuildMemberEntry(const std::string& name) {
  m_guildMembers.erase(name);
  // Announced even when the name was not listed.
  Raise([&](IMessengerHandler& h) { h.OnRemoveList(MESSENGER_GROUP_GUILD, name); });
}

void CPythonMessenger::DropAllGuildMemberEntries() {
  m_guildMembers.clear();
  m_guildMemberBound.Reset();
  Raise([&](IMessengerHandler& h) { h.OnRemoveAllList(MESSENGER_GROUP_GUILD); });
}

void CPythonMessenger::RefreshGuildMember() {
  if (!m_handler) return;
  // A handler that changes the list while it is told about it must not invalidate the walk.
  const std::map<std::string, uint8_t> members = m_guildMembers;
  for (const auto& member : members) {
    const std::string& name = member.first;
    const bool online = member.second != 0;
    // Raise fetches the handler anew for each member, so one that is replaced midway leaves the
    // rest of the walk to its successor.
    Raise([&](IMessengerHandler& h) {
      if (online)
        h.OnLogin(MESSENGER_GROUP_GUILD, name);
      else
        h.OnLogout(MESSENGER_GROUP_GUILD, name);
    });
  }
}

int CPythonMessenger::GetGuildMemberState(const std::string& name) const {
  auto it = m_guildMembers.find(name);
  return it == m_guildMembers.end() ? -1 : it->second;
}

void CPythonMessenger::Destroy() {
  // The handler stays registered; the bounds are reset together with the lists they guard.
  m_friends.clear();
  m_guildMembers.clear();
  m_friendBound.Reset();
  m_guildMemberBound.Reset();
}
