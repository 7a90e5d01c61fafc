import chr
import chrmgr
import moduletest

MONSTER_RACE = 101
# The map lies this far from world coordinates (the test's background).
BASE = (1000, 2000)
FOLDER = "d:/drel work/npc/test_actor/"
EFFECT = "d:/drel work/effect/plain.mse"


def raises_type_error(call, *args):
    try:
        call(*args)
    except TypeError:
        return True
    return False


def runtime_error(call, *args):
    try:
        call(*args)
    except RuntimeError as e:
        return str(e)
    return None


def test_constants():
    expected = dict(
        NAMECOLOR_MOB=7, NAMECOLOR_PC=9, NAMECOLOR_EMPIRE_PC=16, NAMECOLOR_EXTRA=31, EFFECT_DUST=0,
        EFFECT_SPAWN_APPEAR=9, EFFECT_SPAWN_DISAPPEAR=10, EFFECT_HORSE_DUST=228, EFFECT_EMOTICON=92,
        EFFECT_DAMAGE_SELFDAMAGE2=256, EFFECT_LEVELUP_UNDER_15_FOR_GERMANY=265, EFFECT_ACCE_SUCCEDED=276,
        EFFECT_ACCE_EQUIP=277, EFFECT_SPIN_TOP=22, EFFECT_ACCE=22)
    for name, value in expected.items():
        assert getattr(chrmgr, name) == value, name
    constants = [n for n in dir(chrmgr) if n.isupper()]
    assert len(constants) == 69, len(constants)
    methods = [n for n in dir(chrmgr) if callable(getattr(chrmgr, n))]
    assert len(methods) == 35, len(methods)


def test_race_data_calls_without_a_selected_race():
    # Runs before any race is selected.
    for call, args in ((chrmgr.SetShapeModel, (0, "m")), (chrmgr.LoadRaceData, ("x",)),
                       (chrmgr.RegisterMotionMode, (1,)), (chrmgr.ReserveComboAttack, (1, 2))):
        assert runtime_error(call, *args) == "RaceData has not selected!", call.__name__


def test_race_registration_reaches_the_race_manager():
    # The folder name and its source folder lead the race manager to the test race's script.
    chrmgr.RegisterRaceName(20300, "race")
    assert not moduletest.race_loaded(20301)
    chrmgr.RegisterRaceSrcName("race", "test_actor")
    assert moduletest.race_loaded(20300)
    # A second registration of the race keeps the first.
    chrmgr.RegisterRaceName(20302, "race")
    chrmgr.RegisterRaceName(20302, "elsewhere")
    assert moduletest.race_loaded(20302)


def test_race_data_calls_act_on_the_selected_race():
    chrmgr.CreateRace(20400)
    chrmgr.SelectRace(20400)
    chrmgr.SetShapeModel(0, FOLDER + "body.gr2")
    chrmgr.AppendShapeSkin(0, 7, "a.dds", "b.dds")
    assert moduletest.shape(20400, 0) == (FOLDER + "body.gr2", [(7, "a.dds", "b.dds")]), moduletest.shape(20400, 0)
    chrmgr.RegisterAttachingBoneName(1, "equip_right")
    assert moduletest.bone(20400, 1) == "equip_right"
    # Modes and motions are 16-bit: 65537 is mode 1.
    chrmgr.RegisterMotionMode(65537)
    assert moduletest.has_mode(20400, 1)
    chrmgr.RegisterNormalAttack(1, 13)
    assert moduletest.normal_attack(20400, 1) == 13
    chrmgr.ReserveComboAttack(1, 3)
    chrmgr.RegisterComboAttack(1, 0, 14)
    assert moduletest.combo(20400, 1, 0) == [14, 0, 0], moduletest.combo(20400, 1, 0)
    chrmgr.ReserveComboAttackNew(1, 2, 2)
    chrmgr.RegisterComboAttackNew(1, 2, 1, 15)
    assert moduletest.combo(20400, 1, 2) == [0, 15], moduletest.combo(20400, 1, 2)
    # A negative count, or more slots than a 16-bit slot number can name, is refused and reserves nothing.
    for call, args in ((chrmgr.ReserveComboAttack, (3, -1)), (chrmgr.ReserveComboAttack, (3, 65537)),
                       (chrmgr.ReserveComboAttackNew, (3, 1, -1)), (chrmgr.ReserveComboAttackNew, (3, 1, 2147483647))):
        assert raises_type_error(call, *args), (call.__name__, args)
    assert moduletest.combo(20400, 3, 0) is None, moduletest.combo(20400, 3, 0)
    assert moduletest.combo(20400, 3, 1) is None, moduletest.combo(20400, 3, 1)
    # No such motion to weigh.
    assert runtime_error(chrmgr.SetMotionRandomWeight, 1, 99, 0, 50) == "Failed to SetMotionRandomWeight"
    # Selecting a race that was never created keeps the selection.
    chrmgr.SelectRace(20999)
    chrmgr.RegisterAttachingBoneName(2, "equip_left")
    assert moduletest.bone(20400, 2) == "equip_left"


def test_race_scripts_load_from_the_base_folder_or_as_named():
    chrmgr.CreateRace(20500)
    chrmgr.SelectRace(20500)
    chrmgr.SetPathName(FOLDER)
    chrmgr.LoadRaceData("race.msm")
    assert moduletest.shape(20500, 0) is not None
    chrmgr.CreateRace(20501)
    chrmgr.SelectRace(20501)
    chrmgr.LoadLocalRaceData(FOLDER + "race.msm")
    assert moduletest.shape(20501, 0) is not None
    # A missing script is only logged, with the path tried: under the base folder unless it begins with ".".
    moduletest.begin_log()
    assert chrmgr.LoadRaceData("missing.msm") is None
    assert chrmgr.LoadRaceData("./missing.msm") is None
    assert chrmgr.LoadLocalRaceData("missing.msm") is None
    log = moduletest.end_log()
    for path in (FOLDER + "missing.msm", "./missing.msm", "missing.msm"):
        assert ("Failed to load race data : %s\n" % path) in log, (path, log)
    assert log.count("Failed to load race data") == 3, log


def test_prepare_race_for_scene():
    # A race with no files to find counts as ready.
    assert chrmgr.PrepareRaceForScene(29999, 0, 0, 1, 0) == 1
    # A loaded race is prepared at the fixed level of the scripts; their fourth argument reaches the race
    # manager as the motion mode.
    assert chrmgr.PrepareRaceForScene(MONSTER_RACE, 0, 0, 1, 1) == 1
    assert moduletest.prepared(MONSTER_RACE) == (3, 1 << 1), moduletest.prepared(MONSTER_RACE)
    for args in ((MONSTER_RACE, 0, 0, 70000, 0), (MONSTER_RACE, 0, 0, -1, 0), (-1, 0, 0, 1, 0),
                 (MONSTER_RACE, -1, 0, 1, 0), (MONSTER_RACE, 0, -1, 1, 0), (MONSTER_RACE, 0, 0, 1),
                 (MONSTER_RACE, 0, 0, "1", 0)):
        assert raises_type_error(chrmgr.PrepareRaceForScene, *args), args


def test_vid_info_of_live_fading_and_unknown_vids():
    chr.CreateInstance(5, {"x": 100, "y": 200, "race": MONSTER_RACE})
    x, y, _ = chr.GetPixelPosition(5)
    expected = "VID 5 (isRegistered=1, isAlive=1, isDead=0) pos=(%d, %d)" % (int(x) + BASE[0], int(y) + BASE[1])
    assert chrmgr.GetVIDInfo(5) == expected, chrmgr.GetVIDInfo(5)
    chr.DeleteInstanceByFade(5)
    assert chrmgr.GetVIDInfo(5) == "VID 5 (isRegistered=0, isAlive=0, isDead=1) ", chrmgr.GetVIDInfo(5)
    assert chrmgr.GetVIDInfo(-3) == "VID -3 (isRegistered=0, isAlive=0, isDead=0) "


def test_nothing_picked():
    assert chrmgr.GetPickedVID() == -1


def test_negative_vids_name_the_selected_or_main_instance():
    chrmgr.RegisterEffect(chrmgr.EFFECT_AFFECT + 3, "", EFFECT)
    chrmgr.RegisterCacheEffect(chrmgr.EFFECT_LEVELUP, "", EFFECT)
    chr.CreateInstance(10, {"race": MONSTER_RACE})
    chr.CreateInstance(11, {"race": MONSTER_RACE})
    assert moduletest.set_main(10)
    chr.SelectInstance(11)
    # Affects and emoticons: the selected instance.
    chrmgr.SetAffect(-5, 3, 1)
    assert moduletest.affect(11, 3) and not moduletest.affect(10, 3)
    chrmgr.SetAffect(10, 3, 1)
    assert moduletest.affect(10, 3)
    chrmgr.SetAffect(-1, 3, 0)
    assert not moduletest.affect(11, 3) and moduletest.affect(10, 3)
    # An emoticon shown on the selected instance; the next one must wait.
    assert chrmgr.IsPossibleEmoticon(-1) == 1 and chrmgr.IsPossibleEmoticon(10) == 1
    chrmgr.SetEmoticon(-1, 0)
    assert chrmgr.IsPossibleEmoticon(11) == 0 and chrmgr.IsPossibleEmoticon(10) == 1
    # Point effects: the main instance.
    before = moduletest.attached(10), moduletest.attached(11)
    chrmgr.ShowPointEffect(-5, 1)
    assert (moduletest.attached(10), moduletest.attached(11)) == (before[0] + 1, before[1])
    chrmgr.ShowPointEffect(11, 1)
    assert moduletest.attached(11) == before[1] + 1
    # Absent instances: nothing happens.
    chrmgr.SetAffect(999, 3, 1)
    chrmgr.SetEmoticon(999, 1)
    chrmgr.ShowPointEffect(999, 1)
    assert chrmgr.IsPossibleEmoticon(999) == 0


def test_direction_line_toggles_on_first():
    chrmgr.ToggleDirectionLine()
    assert moduletest.direction_line()
    chrmgr.ToggleDirectionLine()
    assert not moduletest.direction_line()


def test_name_colors():
    chrmgr.RegisterNameColor(chrmgr.NAMECOLOR_PC, 10, 20, 30)
    assert moduletest.name_color(chrmgr.NAMECOLOR_PC) == (10, 20, 30)
    before = [moduletest.name_color(i) for i in range(41)]
    chrmgr.RegisterNameColor(41, 1, 2, 3)
    chrmgr.RegisterTitleColor(9, 1, 2, 3)
    assert [moduletest.name_color(i) for i in range(41)] == before


def test_empire_name_mode_recolours_the_player_names():
    # Without a main character a player's name takes its empire's colour.
    chr.DeleteInstance(10)
    chrmgr.RegisterNameColor(chrmgr.NAMECOLOR_PC, 10, 20, 30)
    # The second empire's colour when names show empires.
    chrmgr.RegisterNameColor(17, 40, 50, 60)
    chrmgr.SetEmpireNameMode(0)
    assert moduletest.create_pc(92, 1)
    assert moduletest.tail_color(92) == (10, 20, 30), moduletest.tail_color(92)
    chrmgr.SetEmpireNameMode(1)
    assert moduletest.tail_color(92) == (40, 50, 60)
    chrmgr.SetEmpireNameMode(0)
    assert moduletest.tail_color(92) == (10, 20, 30), moduletest.tail_color(92)


def test_title_colors_by_grade():
    chr.CreateInstance(90, {"x": 0, "y": 0})
    chr.SelectInstance(90)
    grade = chr.testGetPKData()[1]
    chrmgr.RegisterTitleColor(grade, 10, 20, 30)
    assert moduletest.title_color(90) == (10, 20, 30)
    chrmgr.RegisterTitleColor(9, 1, 2, 3)
    assert moduletest.title_color(90) == (10, 20, 30)


def test_argument_errors():
    cases = [
        (chrmgr.SetEmpireNameMode, ()), (chrmgr.GetVIDInfo, ("5",)), (chrmgr.SetShapeModel, (0,)),
        (chrmgr.AppendShapeSkin, (0, 0, "a")), (chrmgr.SetPathName, (1,)), (chrmgr.LoadRaceData, ()),
        (chrmgr.CreateRace, ("1",)), (chrmgr.SelectRace, (1.5,)), (chrmgr.RegisterMotionMode, ()),
        (chrmgr.SetMotionRandomWeight, (1, 1, 1)), (chrmgr.RegisterComboAttackNew, (1, 0, 0)),
        (chrmgr.RegisterRaceName, (1,)), (chrmgr.RegisterRaceSrcName, ("a",)), (chrmgr.SetAffect, (1, 2)),
        (chrmgr.IsPossibleEmoticon, ()), (chrmgr.RegisterEffect, (0, "bone")), (chrmgr.RegisterPointEffect, ("x",)),
        (chrmgr.ShowPointEffect, (1,)), (chrmgr.SetDustGap, ("1",)), (chrmgr.RegisterTitleName, (0,)),
        (chrmgr.RegisterNameColor, (0, 1, 2)), (chrmgr.RegisterTitleColor, (0, 1, 2, "3")),
    ]
    for call, args in cases:
        assert raises_type_error(call, *args), call.__name__
