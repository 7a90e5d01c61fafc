# Module "background" as the interface scripts see it, bad arguments included. The atlas holds the map
# "field" of 2 x 2 cells at (102400, 51200).
import background


def raises(error, call, *args):
    try:
        call(*args)
    except error as e:
        return str(e)
    raise AssertionError("%s%r did not raise %s" % (call.__name__, args, error.__name__))


def test_constants():
    parts = [background.PART_TERRAIN, background.PART_OBJECT, background.PART_CLOUD, background.PART_WATER,
             background.PART_TREE, background.PART_SKY]
    assert parts == list(range(6))
    shadows = [background.SHADOW_NONE, background.SHADOW_GROUND, background.SHADOW_GROUND_AND_SOLO,
               background.SHADOW_ALL, background.SHADOW_ALL_HIGH, background.SHADOW_ALL_MAX]
    assert shadows == list(range(6))
    sky = [background.SKY_RENDER_MODE_DEFAULT, background.SKY_RENDER_MODE_DIFFUSE,
           background.SKY_RENDER_MODE_TEXTURE, background.SKY_RENDER_MODE_MODULATE,
           background.SKY_RENDER_MODE_MODULATE2X, background.SKY_RENDER_MODE_MODULATE4X]
    assert sky == list(range(6))
    distances = [background.DISTANCE0, background.DISTANCE1, background.DISTANCE2, background.DISTANCE3,
                 background.DISTANCE4]
    assert distances == list(range(5))
    assert (background.DISTANCE_SORT, background.TEXTURE_SORT) == (0, 1)


def test_before_any_map():
    assert background.GetDistanceSetInfo() == (4, 10000.0, 15000.0, 50000.0)
    assert background.GetFarClip() == 50000.0
    assert background.GetCurrentMapName() == ""
    assert background.GetHeight(10.0, 10.0) == 0.0
    assert background.GetRenderedSplatNum() == (0, 0, 0.0, "")


def test_atlas_lookups():
    assert background.GlobalPositionToMapInfo(0, 0) == ("", 0, 0)
    assert background.GlobalPositionToMapInfo(-5, 51200) == ("", 0, 0)
    assert background.GlobalPositionToMapInfo(102400 + 51199, 51200) == ("field", 102400, 51200)
    assert background.GlobalPositionToMapInfo(102400 + 51200, 51200) == ("", 0, 0)


def test_warp_test_takes_hundreds():
    background.Initialize()
    background.WarpTest(1024 + 300, 512 + 10)
    assert background.GetCurrentMapName() == "field"
    assert background.GlobalPositionToLocalPosition(102400 + 5, 51200 + 7) == (5, 7)
    assert background.GetHeight(30000.0, 1000.0) == 400.0
    background.SetShadowLevel(background.SHADOW_ALL_MAX)
    background.SelectViewDistanceNum(background.DISTANCE2)
    background.SetViewDistanceSet(background.DISTANCE2, 10000.0)
    assert background.GetDistanceSetInfo() == (2, 5000.0, 7000.0, 10000.0)
    assert background.GetFarClip() == 10000.0
    background.Update(30000.0, 1000.0, 0.0)
    x, y, z = background.GetPickingPoint()
    assert isinstance(x, float) and isinstance(z, float)
    # A view distance far out, below none or no number: the fog and the far clip stay numbers from none
    # to the world's bound (a far clip of none is repaired as it is read), and one that is no number
    # leaves the set as it was.
    for distance in (1e30, float("inf"), -1e30, float("-inf"), float("nan")):
        background.SetViewDistanceSet(background.DISTANCE2, 10000.0)
        background.SetViewDistanceSet(background.DISTANCE2, distance)
        far = background.GetFarClip()
        number, fog_start, fog_end, kept = background.GetDistanceSetInfo()
        assert number == 2 and 0.0 <= fog_start <= fog_end < far == kept <= 2 ** 24, (distance, fog_start, fog_end, far)
        if distance != distance:
            assert far == 10000.0, far


def test_runtime_errors_name_the_value():
    assert raises(RuntimeError, background.SetVisiblePart, 6, 1) == "ePart(6)<background.PART_NUM(6)"
    assert raises(RuntimeError, background.SetVisiblePart, 9, 0) == "ePart(9)<background.PART_NUM(6)"
    background.SetVisiblePart(background.PART_SKY, 0)
    background.SetVisiblePart(background.PART_SKY, 1)
    assert raises(RuntimeError, background.SetSplatLimit, -1) == "background.SetSplatLimit(iSplatNum(-1)>=0)"
    background.SetSplatLimit(0)


def test_bad_arguments_raise_type_errors():
    for call, args in [(background.LoadMap, ("field", 1.0, 2.0)), (background.Update, (1.0, "y", 3.0)),
                       (background.GetHeight, ("x", 1.0)), (background.SetShadowLevel, ("5",)),
                       (background.SetVisiblePart, (1,)), (background.WarpTest, (1.5, 2)),
                       (background.RegisterEnvironmentData, (1,)), (background.SetBGLoading, ()),
                       (background.GlobalPositionToMapInfo, (1,)), (background.RegisterDungeonMapName, (3,))]:
        message = raises(TypeError, call, *args)
        assert message == "bad argument type for built-in operation", message


def test_environment_registry():
    background.RegisterEnvironmentData(3, "field/field.msenv")
    background.SetEnvironmentData(3)
    background.SetEnvironmentData(99)
    background.RegisterEnvironmentData(4, "missing.msenv")
    background.SetBGLoading(1)


def test_passes_and_statistics_without_a_frame_do_nothing_harmful():
    for name in ["SetCharacterDirLight", "SetBackgroundDirLight", "RenderDungeon", "VisibleGuildArea",
                 "DisableGuildArea"]:
        assert getattr(background, name)() is None
    assert background.GetRenderShadowTime() == 0
    assert background.GetTerrainRenderStats() == (0, 0, 0)
    assert background.GetRenderedGraphicThingInstanceNum() == (0, 0)
    background.SetRenderSort(background.TEXTURE_SORT)
    background.SetTransparentTree(1)
    background.SetXMasTree(2)
    background.RegisterDungeonMapName("field")
    background.EnableSnow(1)
    background.EnableSnow(0)


def test_destroy_leaves_no_map():
    background.Destroy()
    assert background.GetFarClip() == 50000.0
    assert background.GetDistanceSetInfo() == (4, 10000.0, 15000.0, 50000.0)
