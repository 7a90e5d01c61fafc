import chr
import moduletest
import nonplayer

PLAYER_RACE, MONSTER_RACE, SHOP_RACE = 0, 101, 9001


def raises_type_error(call, *args):
    try:
        call(*args)
    except TypeError:
        return True
    return False


def test_constants():
    expected = dict(
        PLAYER_NAME_MAX_LEN=12, MOTION_NONE=0, MOTION_WAIT=1, MOTION_STOP=32, MOTION_SKILL=50, MOTION_CLAP=306,
        MOTION_COMBO_ATTACK_1=14, MOTION_COMBO_ATTACK_8=21, MOTION_DANCE_1=326, MOTION_DANCE_6=331,
        MOTION_CONGRATULATION=343, MOTION_JOY=351, MOTION_MODE_GENERAL=1, MOTION_MODE_WEDDING_DRESS=16,
        DIR_NORTH=0, DIR_NORTHWEST=7, INSTANCE_TYPE_PLAYER=6, INSTANCE_TYPE_NPC=1, INSTANCE_TYPE_ENEMY=0,
        INSTANCE_TYPE_BUILDING=5, INSTANCE_TYPE_OBJECT=10, PART_WEAPON=1, PART_HEAD=2, PART_WEAPON_LEFT=3,
        PART_ACCE=5, AFFECT_POISON=3, AFFECT_CHINA_FIREWORK=38, NEW_AFFECT_EXP_BONUS=500,
        NEW_AFFECT_DRAGON_SOUL_DECK2=542)
    for name, value in expected.items():
        assert getattr(chr, name) == value, name
    constants = [n for n in dir(chr) if n.isupper()]
    assert len(constants) == 146, len(constants)
    assert all(isinstance(getattr(chr, n), int) for n in constants)
    methods = [n for n in dir(chr) if callable(getattr(chr, n))]
    assert len(methods) == 88, len(methods)


def test_create_with_and_without_a_dictionary():
    chr.CreateInstance(5, {"x": 100, "y": 200})
    assert chr.HasInstance(5) == 1
    x, y, _ = chr.GetPixelPosition(5)
    assert (x, y) == (100.0, 200.0), (x, y)
    assert chr.GetNameByVID(5) == "NONAME"
    assert chr.GetInstanceType(5) == chr.INSTANCE_TYPE_PLAYER
    # Without a dictionary the VID is only registered: no name, no race dressed.
    chr.CreateInstance(6)
    assert chr.HasInstance(6) == 1
    assert chr.GetNameByVID(6) == ""
    assert raises_type_error(chr.CreateInstance, 7, [1, 2])
    assert raises_type_error(chr.CreateInstance, "7")
    assert chr.HasInstance(7) == 0


def test_absent_vids_answer_defaults():
    assert chr.HasInstance(999) == 0
    assert chr.IsEnemy(999) == 0
    assert chr.IsNPC(999) == 0
    assert chr.IsPartyMember(999) == 0
    assert chr.GetGuildID(999) == 0
    assert chr.GetVirtualNumber(999) == 6
    assert chr.GetInstanceType(999) == 6
    assert chr.GetNameByVID(999) == "None"
    assert chr.GetProjectPosition(999, 100) == (-100, -100)
    try:
        chr.GetPixelPosition(999)
    except Exception:
        pass
    else:
        assert False, "GetPixelPosition of an absent VID must raise"


def test_previews():
    assert chr.CreateMonsterInstance(20, MONSTER_RACE) == 1
    assert chr.IsEnemy(20) == 1
    assert chr.CreateNPCPreviewInstance(21, SHOP_RACE) == 1
    assert chr.IsNPC(21) == 1
    assert chr.CreatePreviewInstance(22, PLAYER_RACE, 8, 1) == 1
    assert chr.GetInstanceType(22) == chr.INSTANCE_TYPE_PLAYER
    # A VID already in use cannot be created again.
    assert chr.CreateMonsterInstance(20, MONSTER_RACE) == 0
    assert raises_type_error(chr.CreatePreviewInstance, 23, 0, 8)


def test_rotation_is_mirrored():
    chr.CreateInstance(30, {"x": 0, "y": 0})
    chr.SelectInstance(30)
    chr.SetRotation(0)
    assert moduletest.rotation(30) == 180.0
    assert chr.GetRotation() == 180.0
    chr.SetRotation(270)
    assert moduletest.rotation(30) == 90.0
    assert chr.GetRotation() == 270.0
    chr.BlendRotation(90, 0.5)
    assert moduletest.target_rotation(30) == 270.0
    chr.SetRotationAll(0.0, 0.0, 45.0)
    assert moduletest.rotation(30) == 45.0


def test_values_far_out_are_held_to_what_they_set():
    """Every number a script gives a character is held to what the thing it sets can take: a facing to
    one turn, a place to the world's bound, an opacity and the colour channels from none to full. One
    that is no number leaves what was set before."""
    world = 2 ** 24
    chr.CreateInstance(35, {"x": 0, "y": 0})
    chr.SelectInstance(35)
    in_turn = lambda v: 0.0 <= v < 360.0
    in_world = lambda p: all(abs(c) <= world for c in p)
    channels = lambda c: all(0.0 <= v <= 1.0 for v in c[1][:3])
    cases = [
        # (what, set, read back, holds)
        ("facing with pitch and roll", lambda v: chr.SetRotationAll(0.0, 0.0, v), lambda: moduletest.rotation(35),
         in_turn),
        ("facing blended to", lambda v: chr.BlendRotation(v, 0.5), lambda: moduletest.target_rotation(35), in_turn),
        ("place", lambda v: chr.SetPixelPosition(int(max(-2 ** 31, min(2 ** 31 - 1, v))) if v == v else 0,
                                                  -2 ** 31, 2 ** 31 - 1),
         lambda: chr.GetPixelPosition(35), in_world),
        ("opacity", lambda v: chr.SetBlendRenderMode(35, v), lambda: moduletest.actor_state(35)[0],
         lambda a: 0.0 <= a <= 1.0),
        ("added colour", lambda v: chr.testSetAddRenderModeRGB(35, v, -v, v), lambda: moduletest.render_mode(35),
         channels),
    ]
    for what, put, read, holds in cases:
        for value in (1e30, -1e30, 3.4e38, -3.4e38, 720.5, -0.5, float("inf"), float("-inf"), float("nan")):
            chr.SetRotationAll(0.0, 0.0, 45.0)
            put(value)
            held = read()
            assert holds(held), (what, value, held)
    chr.DeleteInstance(35)


def test_selected_instance_calls():
    chr.CreateInstance(40, {"x": 10, "y": 20})
    chr.SelectInstance(40)
    chr.SetNameString("Guard")
    assert chr.GetName() == "Guard"
    assert chr.GetRace() == PLAYER_RACE
    chr.SetPixelPosition(300, 400, 5)
    assert chr.GetPixelPosition(40) == (300.0, 400.0, 5.0)
    chr.SetVirtualNumber(77)
    assert chr.GetVirtualNumber(40) == 77
    assert chr.testGetPKData() == (0, 4)
    box = chr.GetBoundBox()
    assert len(box) == 6 and len(chr.GetBoundBoxOnlyXY()) == 4
    chr.SetMotionMode(chr.MOTION_MODE_GENERAL)
    chr.SetLoopMotion(chr.MOTION_WAIT)
    chr.PushOnceMotion(chr.MOTION_WALK)
    chr.PushLoopMotion(chr.MOTION_WAIT, 0.2)
    assert raises_type_error(chr.SetRotation, "north")
    assert raises_type_error(chr.SetPixelPosition, 1)
    assert raises_type_error(chr.PushOnceMotion)


def test_without_a_selected_instance_nothing_happens():
    chr.DeleteInstance(40)
    assert chr.HasInstance(40) == 0
    # The selection went with the instance.
    assert chr.GetRace() == 0
    assert chr.GetName() == 0
    assert chr.GetRotation() == 0
    assert chr.testGetPKData() == (0, 4)
    assert chr.SetArmor(1) is None


def test_render_modes_by_vid():
    nonplayer.LoadNonPlayerData("locale/test/mob_proto")
    chr.CreateMonsterInstance(50, SHOP_RACE)
    chr.CreateMonsterInstance(51, MONSTER_RACE)
    chr.CreateInstance(52, {"x": 0, "y": 0})
    chr.SelectInstance(52)
    chr.SetVirtualNumber(SHOP_RACE)
    # Only a character whose table entry opens a shop lights up when selected.
    chr.Select(52)
    mode, color = moduletest.render_mode(52)
    assert mode == 2 and abs(color[1] - 0.3) < 1e-6, (mode, color)
    chr.Unselect(52)
    assert moduletest.render_mode(52)[0] == 0
    before = moduletest.render_mode(51)
    chr.Select(51)
    assert moduletest.render_mode(51) == before
    chr.testSetModulateRenderMode(51, 0xFF8000)
    mode, color = moduletest.render_mode(51)
    assert mode == 3, mode
    assert all(abs(a - b) < 1e-6 for a, b in zip(color, (1.0, 128 / 255.0, 0.0, 1.0))), color
    chr.SetBlendRenderMode(51, 0.5)
    assert moduletest.render_mode(51)[0] == 1
    chr.testRestoreRenderMode(51)
    assert moduletest.render_mode(51)[0] == 0


def test_race_helpers():
    assert [chr.RaceToJob(r) for r in (0, 1, 4, 7, -1, -5)] == [0, 1, 0, 3, -1, -1]
    assert [chr.RaceToSex(r) for r in range(8)] == [1, 0, 1, 0, 0, 1, 0, 1]
    assert raises_type_error(chr.RaceToJob)


def test_game_master_and_picking():
    chr.CreateInstance(60, {"x": 0, "y": 0})
    moduletest.set_main(60)
    assert chr.IsGameMaster(0) == 0
    assert chr.IsGameMaster(60) == 0
    assert chr.Pick() == -1


def test_ignored_calls_still_read_their_arguments():
    assert chr.Refresh() is None
    assert chr.LookAt(1, 2) is None
    assert raises_type_error(chr.LookAt, 1)
    assert chr.AttachEffectByID(1, 5) is None
    assert chr.AttachEffectByID(1, "bone", 5, 2) is None
    assert chr.AttachEffectByName(1, "effect.mse") is None
    assert chr.AttachEffectByName(1, "bone", "effect.mse", 2) is None
    assert raises_type_error(chr.AttachEffectByName, 1, 5)
    assert chr.SetMoveSpeed() is None and chr.SetAttackSpeed() is None


def test_previews_stand_opaque_in_the_general_wait():
    for create, args in ((chr.CreateMonsterInstance, (70, MONSTER_RACE)),
                         (chr.CreateNPCPreviewInstance, (71, SHOP_RACE)),
                         (chr.CreatePreviewInstance, (72, PLAYER_RACE, 8, 1))):
        vid = args[0]
        assert create(*args) == 1, create.__name__
        alpha, shown, mode, motion, _ = moduletest.actor_state(vid)
        assert (alpha, shown, mode, motion) == (1.0, 1, chr.MOTION_MODE_GENERAL, chr.MOTION_WAIT), (create.__name__, alpha, shown, mode, motion)
        assert moduletest.render_mode(vid)[0] == 0, create.__name__
        assert chr.GetNameByVID(vid) == "", create.__name__
        assert chr.GetPixelPosition(vid)[:2] == (0.0, 0.0), create.__name__


def test_faint_test_knocks_down_then_clears():
    chr.CreateMonsterInstance(73, MONSTER_RACE)
    chr.SelectInstance(73)
    chr.FaintTest()
    _, _, _, motion, faint = moduletest.actor_state(73)
    assert (motion, faint) == (chr.MOTION_DAMAGE_FLYING, 1), (motion, faint)
    chr.FaintTest()
    assert moduletest.actor_state(73)[4] == 0


def test_ride_man_is_created_on_its_mount():
    chr.testSetRideMan(100, 200)
    assert chr.HasInstance(1) == 1
    assert chr.GetPixelPosition(1)[:2] == (100.0, 200.0)
    assert chr.GetInstanceType(1) == chr.INSTANCE_TYPE_PLAYER
    assert moduletest.mounted(1)
    # VID 1 is taken now: a second call changes nothing.
    chr.testSetRideMan(300, 400, MONSTER_RACE)
    assert chr.GetPixelPosition(1)[:2] == (100.0, 200.0)
    chr.DeleteInstance(1)
    assert raises_type_error(chr.testSetRideMan, 1)


def test_position_without_height_takes_the_map_height():
    chr.CreateInstance(74, {"x": 0, "y": 0})
    chr.SelectInstance(74)
    moduletest.set_map_height(37.0)
    chr.SetPixelPosition(300, 400)
    assert chr.GetPixelPosition(74) == (300.0, 400.0, 37.0)
    moduletest.set_map_height(0.0)


def test_move_to_dest_position_walks_that_vid():
    chr.CreateInstance(75, {"x": 0, "y": 0})
    chr.CreateInstance(76, {"x": 0, "y": 0})
    chr.SelectInstance(76)
    chr.MoveToDestPosition(75, 800, 0)
    assert moduletest.walking(75) and not moduletest.walking(76)
    assert raises_type_error(chr.MoveToDestPosition, 75, 800)


def test_game_master_of_the_main_instance():
    chr.CreateInstance(77, {"x": 0, "y": 0})
    chr.CreateInstance(78, {"x": 0, "y": 0})
    moduletest.set_main(77)
    moduletest.set_game_master(77)
    assert chr.IsGameMaster(0) == 1 and chr.IsGameMaster(77) == 1
    assert chr.IsGameMaster(78) == 0 and chr.IsGameMaster(999) == 0


def test_project_position_in_front_and_behind():
    # Seen from 1000 units south, 500 up, towards the origin: VID 79 stands at the origin, VID 80 behind the eye
    # (map rows run against the world's).
    moduletest.look_at(0.0, -1000.0, 500.0, 0.0, 0.0, 0.0)
    chr.CreateInstance(79, {"x": 0, "y": 0})
    chr.CreateInstance(80, {"x": 0, "y": 3000})
    x, y = chr.GetProjectPosition(79, 0)
    assert abs(x - 400) <= 1 and abs(y - 300) <= 1, (x, y)
    # Raised by the height, it climbs the screen.
    assert chr.GetProjectPosition(79, 100)[1] < 300
    assert chr.GetProjectPosition(80, 0) == (-100, -100)


def test_colour_render_modes_by_vid():
    chr.CreateInstance(81, {"x": 0, "y": 0})
    # (call, arguments after the VID, render mode, colour)
    cases = [
        (chr.SetAddRenderMode, (0.25, 0.5, 0.75), 2, (0.25, 0.5, 0.75, 1.0)),
        (chr.testSetAddRenderModeRGB, (0.5, 0.25, 0.0), 2, (0.5, 0.25, 0.0, 1.0)),
        (chr.testSetModulateRenderModeRGB, (0.0, 1.0, 0.5), 3, (0.0, 1.0, 0.5, 1.0)),
        (chr.testSetAddRenderMode, (0x0080FF,), 2, (0.0, 128 / 255.0, 1.0, 1.0)),
    ]
    for call, args, mode, color in cases:
        chr.testRestoreRenderMode(81)
        call(81, *args)
        got_mode, got_color = moduletest.render_mode(81)
        assert got_mode == mode, (call.__name__, got_mode)
        assert all(abs(a - b) < 1e-6 for a, b in zip(got_color, color)), (call.__name__, got_color)
        assert raises_type_error(call, 81), call.__name__
    # An absent VID is only read.
    assert chr.SetAddRenderMode(999, 1.0, 1.0, 1.0) is None
