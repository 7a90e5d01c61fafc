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
