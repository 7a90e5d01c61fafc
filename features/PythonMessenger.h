#pragma once
// The two name lists of the friends window: the player's friends and the other members of the player's
// guild with their online state. Every change is announced to the handler the interface registered.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/ListBound.h"
#include "core/Singleton.h"

// Group 0 is the friends, group 1 the guild members.
class IMessengerHandler {
 public:
  virtual ~IMessengerHandler() = default;
  virtual void OnLogin(int group, const std::string& name) = 0;
  virtual void OnLogout(int group, const std::string& name) = 0;
  virtual void OnMobile(int group, const std::string& name, int flag) = 0;
  virtual void OnRemoveList(int group, const std::string& name) = 0;
  virtual void OnRemoveAllList(int group) = 0;
};

class CPythonMessenger : public CSingleton<CPythonMessenger> {
 public:
  static constexpr int MESSENGER_GROUP_FRIEND = 0;
  static constexpr int MESSENGER_GROUP_GUILD = 1;
  // Names kept in each group: far more than any friends list or guild holds. A name past them is
  // neither listed nor announced.
  static constexpr size_t kMaxFriends = 1000;
  static constexpr size_t kMaxGuildMembers = 1000;

  CPythonMessenger() = default;
  ~CPythonMessenger() override;

  // Friends: listed when first named, announced on every change.
  void SetFriendOnline(const std::string& name);
  void SetFriendOffline(const std::string& name);
  void SetFriendMobileFlag(const std::string& name, uint8_t flag);
  bool IsFriend(const std::string& name) const { return m_friends.count(name) != 0; }
  void RemoveFriend(const std::string& name) { m_friends.erase(name); }

  // Guild members other than the player.
  void AddGuildMemberEntry(const std::string& name);
  void SetGuildMemberOnline(const std::string& name);
  void SetGuildMemberOffline(const std::string& name);
  void DropGuildMemberEntry(const std::string& name);
  void DropAllGuildMemberEntries();
  // Announces every guild member's state again, in name order.
  void RefreshGuildMember();
  // 1 online, 0 offline; -1 when the name is not a guild member.
  int GetGuildMemberState(const std::string& name) const;

  // Empties both lists without announcing anything.
  void Destroy();
  // Replaces the handler (nullptr: none). A handler that is replaced while it is being called stays
  // alive until its call returns.
  void SetHandler(std::shared_ptr<IMessengerHandler> handler) { m_handler = std::move(handler); }

 private:
  // Lists a friend's name unless the list is full; whether the name is listed.
  bool ListFriend(const std::string& name);
  // Sets a guild member's flag, listing the name unless the list is full; whether the name is listed.
  bool SetGuildMemberFlag(const std::string& name, uint8_t online);

  template <typename Fn>
  void Raise(Fn&& fn) {
    if (std::shared_ptr<IMessengerHandler> handler = m_handler) fn(*handler);
  }

  std::set<std::string> m_friends;
  std::map<std::string, uint8_t> m_guildMembers;
  CListBound m_friendBound{"Friends", kMaxFriends};
  CListBound m_guildMemberBound{"Guild members in the friends window", kMaxGuildMembers};
  std::shared_ptr<IMessengerHandler> m_handler;
};
