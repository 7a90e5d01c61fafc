import gc
import miniMap

# The test places the main character "me" at (10000, 10000), an NPC "Guard" 3000 units east of it and a
# guild area of guild 7 from (100, 200) to (150, 260); the map object exists but holds no map files.


def test_constants():
    assert (miniMap.TYPE_OPC, miniMap.TYPE_OPCPVP, miniMap.TYPE_OPCPVPSELF, miniMap.TYPE_NPC) == (0, 1, 2, 3)
    assert (miniMap.TYPE_MONSTER, miniMap.TYPE_WARP, miniMap.TYPE_WAYPOINT) == (4, 5, 6)
    assert (miniMap.TYPE_PARTY, miniMap.TYPE_EMPIRE) == (7, 8)


def test_show_and_hide():
    assert miniMap.isShow() is False
    miniMap.Show()
    assert miniMap.isShow() is True
    miniMap.Hide()
    assert miniMap.isShow() is False
    miniMap.ShowAtlas()
    assert miniMap.isShowAtlas() is True
    miniMap.HideAtlas()
    assert miniMap.isShowAtlas() is False
    assert miniMap.IsAtlas() is False


def test_picking_through_update_and_scale():
    miniMap.SetMiniMapSize(128.0, 128.0)
    miniMap.SetScale(2.0)
    miniMap.Update(10000.0, 10000.0)
    # 3000 units east at scale 2 is 30 pixels right of the window's middle.
    found, name, x, y, colour = miniMap.GetInfo(94.0, 64.0)
    assert (found, name, x, y) == (1, "Guard", 130, 100)
    assert colour == 0xFF0A141E  # the NPC name colour the test registered
    assert miniMap.GetInfo(64.0, 64.0)[1] == "me"
    miniMap.SetScale(0.1)  # clamped to 0.5: only the main character can be picked
    assert miniMap.GetInfo(71.5, 64.0) == (0, "", 0, 0, 0)
    assert miniMap.GetInfo(64.0, 64.0)[0] == 1
    miniMap.ScaleUp()
    miniMap.ScaleUp()
    assert miniMap.GetInfo(94.0, 64.0)[1] == "Guard"


def test_bad_arguments_answer_none():
    assert miniMap.SetScale("big") is None
    assert miniMap.GetInfo(1.0) is None
    assert miniMap.AddWayPoint(1, 2.0, 3.0) is None
    assert miniMap.AddWayPoint("x", 2.0, 3.0, "name") is None
    assert miniMap.GetGuildAreaID() is None


def test_guild_area_ids():
    assert miniMap.GetGuildAreaID(150.9, 260.0) == 7
    assert miniMap.GetGuildAreaID(151.0, 260.0) == -1
    assert miniMap.GetGuildAreaID(-5.0, 200.0) == -1


def test_atlas_without_picture():
    assert miniMap.GetAtlasSize() == (True, 0, 0)
    assert miniMap.GetAtlasInfo(10.0, 10.0) == (0, "", 0, 0, 0, 0)


class AtlasWindow:
    def __init__(self):
        self.calls = []

    def Show(self):
        self.calls.append("Show")


def test_atlas_window_is_kept_alive_and_called():
    window = AtlasWindow()
    calls = window.calls
    miniMap.RegisterAtlasWindow(window)
    del window
    gc.collect()
    miniMap.ShowAtlas()
    miniMap.LoadAtlas()  # the atlas is shown: the window is asked to show itself
    assert calls == ["Show"]
    miniMap.UnregisterAtlasWindow()
    miniMap.LoadAtlas()
    assert calls == ["Show"]
    miniMap.HideAtlas()


def test_way_points():
    miniMap.AddWayPoint(77, 10.9, -3.7, "camp")
    miniMap.AddWayPoint(77, 50.0, 50.0, "other")
    miniMap.RemoveWayPoint(77)
    miniMap.RemoveWayPoint(78)
