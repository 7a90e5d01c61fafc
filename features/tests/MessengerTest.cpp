// The messenger: what each change tells the handler, in which order, and what the lists keep.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "features/PythonMessenger.h"

namespace {

// The tests drive a messenger through its setters and compare the calls its handler received, as
// text and in order, with what the friend and guild member lists answer afterwards. The recording
// handler turns each callback into one string; the fixture installs it before each test and drains
// it with Take, so an expectation covers just the calls since the last drain. Group 0 stands for
// friends and group 1 for guild members. The last tests leave the fixture aside, to run with no
// handler and with one that unregisters itself during a callback.
class CRecordingHandler : public IMessengerHandler {
 public:
  void OnLogin(int group, const std::string& name) override { Add("OnLogin", group, name); }
  void OnLogout(int group, const std::string& name) override { Add("OnLogout", group, name); }
  void OnMobile(int group, const std::string& name, int flag) override {
    // The flag travels inside the text Add appends, so name "Bo" with flag 1 in group 0 gives
    // "OnMobile(0, Bo, 1)".
    Add("OnMobile", group, name + ", " + std::to_string(flag));
  }
  void OnRemoveList(int group, const std::string& name) override { Add("OnRemoveList", group, name); }
  void OnRemoveAllList(int group) override {
    calls.push_back("OnRemoveAllList(" + std::to_string(group) + ")");
  }

  std::vector<std::string> calls;

 private:
  void Add(const char* method, int group, const std::string& rest) {
    calls.push_back(std::string(method) + "(" + std::to_string(group) + ", " + rest + ")");
  }
};

class MessengerTest : public ::testing::Test {
 protected:
  void SetUp() override { messenger.SetHandler(handler); }
  // Returns the recorded calls and leaves the list empty, so a bare Take() discards what the setup
  // steps announced.
  std::vector<std::string> Take() { return std::exchange(handler->calls, {}); }

  CPythonMessenger messenger;
  std::shared_ptr<CRecordingHandler> handler = std::make_shared<CRecordingHandler>();
};

TEST_F(MessengerTest, FriendsAreListedOnFirstMentionAndStayWhenOffline) {
  messenger.SetFriendOnline("Ana");
  messenger.SetFriendOffline("Ana");
  messenger.SetFriendMobileFlag("Bo", 1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"OnLogin(0, Ana)", "OnLogout(0, Ana)", "OnMobile(0, Bo, 1)"}));
  EXPECT_TRUE(messenger.IsFriend("Ana"));
  EXPECT_TRUE(messenger.IsFriend("Bo"));
  // Names are compared with case, so "ana" is not the listed "Ana".
  EXPECT_FALSE(messenger.IsFriend("ana"));
  messenger.RemoveFriend("Ana");
  messenger.RemoveFriend("nobody");
  EXPECT_FALSE(messenger.IsFriend("Ana"));
  // Removing a friend reports nothing to the handler, whether or not the name was listed.
  EXPECT_TRUE(Take().empty());
}

TEST_F(MessengerTest, ASecondMemberListAnnouncesOnlyNewNames) {
  messenger.AddGuildMemberEntry("a");
  messenger.AddGuildMemberEntry("b");
  messenger.SetGuildMemberOnline("b");
  Take();
  // Adding a listed name again is silent and must not reset its state: "b" stays online (1), while
  // the new "c" starts offline (0) and is announced by OnLogout.
  messenger.AddGuildMemberEntry("a");
  messenger.AddGuildMemberEntry("b");
  messenger.AddGuildMemberEntry("c");
  EXPECT_EQ(Take(), (std::vector<std::string>{"OnLogout(1, c)"}));
  EXPECT_EQ(messenger.GetGuildMemberState("b"), 1);
  EXPECT_EQ(messenger.GetGuildMemberState("c"), 0);
}

TEST_F(MessengerTest, RefreshWalksMembersInNameOrder) {
  messenger.SetGuildMemberOnline("b");
  messenger.SetGuildMemberOffline("a");
  messenger.SetGuildMemberOnline("B");
  Take();
  messenger.RefreshGuildMember();
  // The order is by character code, not by insertion or alphabet: 'B' (66), 'a' (97), 'b' (98).
  EXPECT_EQ(Take(), (std::vector<std::string>{"OnLogin(1, B)", "OnLogout(1, a)", "OnLogin(1, b)"}));
}

TEST_F(MessengerTest, RemovalsAnnounceEvenUnknownNamesAndDestroyIsSilent) {
  messenger.SetGuildMemberOnline("a");
  messenger.SetFriendOnline("f");
  Take();
  messenger.DropGuildMemberEntry("zz");
  messenger.DropGuildMemberEntry("a");
  messenger.SetGuildMemberOnline("b");
  messenger.DropAllGuildMemberEntries();
  EXPECT_EQ(Take(), (std::vector<std::string>{"OnRemoveList(1, zz)", "OnRemoveList(1, a)", "OnLogin(1, b)",
                                              "OnRemoveAllList(1)"}));
  // -1 means the name is not in the list, as distinct from 0 for a listed member who is offline.
  EXPECT_EQ(messenger.GetGuildMemberState("b"), -1);
  messenger.SetGuildMemberOnline("c");
  Take();
  messenger.Destroy();
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(messenger.IsFriend("f"));
  EXPECT_EQ(messenger.GetGuildMemberState("c"), -1);
}

TEST(MessengerWithoutHandler, ListsStillChange) {
  CPythonMessenger messenger;
  messenger.SetFriendOnline("x");
  messenger.AddGuildMemberEntry("y");
  messenger.RefreshGuildMember();
  EXPECT_TRUE(messenger.IsFriend("x"));
  EXPECT_EQ(messenger.GetGuildMemberState("y"), 0);
}

// A handler that unregisters itself from inside a callback.
class CSelfRemovingHandler : public CRecordingHandler {
 public:
  explicit CSelfRemovingHandler(CPythonMessenger* messenger) : m_messenger(messenger) {}
  void OnLogin(int group, const std::string& name) override {
    m_messenger->SetHandler(nullptr);
    // Adds a new member while RefreshGuildMember is still walking the list, so the walk has to
    // survive an insertion.
    m_messenger->SetGuildMemberOffline("late");
    // Writes to this object's own call list after the messenger has let go of it, so the messenger
    // must hold the handler until the callback returns.
    CRecordingHandler::OnLogin(group, name);
  }

 private:
  CPythonMessenger* m_messenger;
};

TEST(MessengerHandlerLifetime, AHandlerReplacedDuringItsCallFinishesIt) {
  CPythonMessenger messenger;
  messenger.SetGuildMemberOnline("a");
  messenger.SetGuildMemberOnline("b");
  auto handler = std::make_shared<CSelfRemovingHandler>(&messenger);
  std::weak_ptr<CSelfRemovingHandler> watch = handler;
  // Moving the pointer in leaves the messenger as sole owner; the weak pointer can then show that
  // the handler was released once the refresh ended.
  messenger.SetHandler(std::move(handler));
  messenger.RefreshGuildMember();
  EXPECT_TRUE(watch.expired());
  // State 0 proves the callback really ran, since "late" is added nowhere else.
  EXPECT_EQ(messenger.GetGuildMemberState("late"), 0);
}

}  // namespace
