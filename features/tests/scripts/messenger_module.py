import messenger
import featurestest as t


class Handler:
    def __init__(self):
        self.calls = []

    def OnLogin(self, group, name):
        self.calls.append(("OnLogin", group, name))

    def OnLogout(self, group, name):
        self.calls.append(("OnLogout", group, name))

    def OnMobile(self, group, name, flag):
        self.calls.append(("OnMobile", group, name, flag))

    def OnRemoveList(self, group, name):
        self.calls.append(("OnRemoveList", group, name))

    def OnRemoveAllList(self, group):
        self.calls.append(("OnRemoveAllList", group))


def take(handler):
    calls, handler.calls = handler.calls, []
    return calls


def test_friends():
    h = Handler()
    messenger.SetMessengerHandler(h)
    t.Messenger("friend_on", "Ana")
    t.Messenger("friend_off", "Ana")
    t.Messenger("mobile", "Bo", 1)
    assert take(h) == [("OnLogin", 0, "Ana"), ("OnLogout", 0, "Ana"), ("OnMobile", 0, "Bo", 1)]
    assert messenger.IsFriendByName("Ana") == 1
    assert messenger.IsFriendByName("ana") == 0
    messenger.RemoveFriend("Ana")
    assert messenger.IsFriendByName("Ana") == 0
    assert take(h) == []


def test_guild_members_in_name_order():
    h = Handler()
    messenger.SetMessengerHandler(h)
    t.Messenger("member_on", "b")
    t.Messenger("member", "a")
    t.Messenger("member", "b")
    assert take(h) == [("OnLogin", 1, "b"), ("OnLogout", 1, "a")]
    messenger.RefreshGuildMember()
    assert take(h) == [("OnLogout", 1, "a"), ("OnLogin", 1, "b")]
    t.Messenger("drop", "a")
    t.Messenger("drop_all", "")
    assert take(h) == [("OnRemoveList", 1, "a"), ("OnRemoveAllList", 1)]


def test_a_dropped_handler_is_still_called():
    # The messenger keeps its own reference: a handler the script forgets still gets its calls.
    h = Handler()
    messenger.SetMessengerHandler(h)
    calls = h.calls
    del h
    t.Messenger("friend_on", "Cy")
    assert calls == [("OnLogin", 0, "Cy")]


def test_a_handler_error_is_printed_not_raised():
    class Broken:
        def OnLogin(self, group, name):
            raise ValueError("broken handler")

    messenger.SetMessengerHandler(Broken())
    t.Messenger("friend_on", "Dee")
    assert messenger.IsFriendByName("Dee") == 1


def test_none_unregisters_and_destroy_is_silent():
    h = Handler()
    messenger.SetMessengerHandler(h)
    t.Messenger("friend_on", "Eve")
    messenger.SetMessengerHandler(None)
    t.Messenger("friend_on", "Fay")
    assert take(h) == [("OnLogin", 0, "Eve")]
    messenger.SetMessengerHandler(h)
    messenger.Destroy()
    assert take(h) == []
    assert messenger.IsFriendByName("Eve") == 0


def test_bad_arguments_return_none():
    assert messenger.IsFriendByName() is None
    assert messenger.IsFriendByName(3) is None
    assert messenger.RemoveFriend(None) is None
    assert messenger.SetMessengerHandler() is None
