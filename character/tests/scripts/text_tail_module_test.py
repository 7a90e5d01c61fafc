import chr
import moduletest
import textTail


def test_no_constants_and_every_method():
    assert [n for n in dir(textTail) if n.isupper()] == []
    methods = ["Clear", "UpdateAllTextTail", "UpdateShowingTextTail", "Render", "ShowCharacterTextTail",
               "ShowItemTextTail", "GetPosition", "IsChat", "ArrangeTextTail", "HideAllTextTail",
               "ShowAllTextTail", "Pick", "SelectItemName", "EnablePKTitle", "RegisterCharacterTextTail",
               "RegisterChatTail", "RegisterInfoTail", "AttachTitle"]
    assert all(callable(getattr(textTail, m)) for m in methods)


def test_position_falls_back_to_the_main_character():
    # Without a main character and without a tail: the origin.
    assert textTail.GetPosition(1) == (0.0, 0.0, 0.0)
    chr.CreateInstance(1, {"x": 10, "y": 20})
    moduletest.set_main(1)
    textTail.Clear()
    # The main character's screen point (the test projection keeps the world's x and y).
    assert textTail.GetPosition(99) == (10.0, -20.0, 0.0)
    textTail.RegisterCharacterTextTail(0, 1)
    textTail.UpdateAllTextTail()
    textTail.ShowCharacterTextTail(1)
    textTail.UpdateShowingTextTail()
    textTail.ArrangeTextTail()
    textTail.Render()
    assert textTail.GetPosition(1)[:2] == (10.0, -20.0)


def test_chat_and_info_lines():
    chr.CreateInstance(2, {"x": 0, "y": 0})
    textTail.RegisterChatTail(2, "hello")
    assert textTail.IsChat(2) == 1
    # A number for text does nothing, quietly.
    textTail.RegisterChatTail(3, 5)
    assert textTail.IsChat(3) == 0
    textTail.RegisterInfoTail(2, "info")
    assert textTail.IsChat(2) == 1
    textTail.Clear()
    assert textTail.IsChat(2) == 0


def test_titles_follow_the_flag():
    chr.CreateInstance(4, {"x": 0, "y": 0})
    textTail.EnablePKTitle(0)
    textTail.AttachTitle(4, "Knight", 1.0, 0.0, 0.0)
    assert moduletest.title(4) is None
    textTail.EnablePKTitle(1)
    textTail.AttachTitle(4, "Knight", 1.0, 0.0, 0.0)
    assert moduletest.title(4) == ("Knight", 0xFFFF0000)


def test_picking_item_names():
    moduletest.item_tail(7, 100, 100)
    textTail.ShowItemTextTail(7)
    textTail.UpdateShowingTextTail()
    textTail.ArrangeTextTail()
    assert textTail.Pick(0, 0) == -1
    assert moduletest.item_color(7) == 0xFFFFFFFF
    assert textTail.Pick(100, 100) == 7
    assert moduletest.item_color(7) != 0xFFFFFFFF
    textTail.HideAllTextTail()


def test_bad_arguments_return_none_quietly():
    assert textTail.Pick(1) is None
    assert textTail.GetPosition() is None
    assert textTail.IsChat("a") is None
    assert textTail.AttachTitle(4, "x", 1.0) is None
    assert textTail.EnablePKTitle() is None
    assert textTail.RegisterCharacterTextTail(1) is None
