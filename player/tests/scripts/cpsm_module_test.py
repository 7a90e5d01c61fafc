# The module "cpsm" against a recording stand-in: the helper module "motionsets" creates races, makes race
# scripts or the first wait weight fail and hands back the calls made since it was last asked.
import cpsm
import motionsets

PC = "d:/drel work/pc/"
PC2 = "d:/drel work/pc2/"
CLASS_ROUTINES = ["LoadGameWarrior", "LoadGameAssassin", "LoadGameSura", "LoadGameShaman"]


def run(method, *races):
    """The calls one method makes with only the given races existing."""
    motionsets.reset()
    motionsets.add_races(*races)
    assert getattr(cpsm, method)() is None
    return motionsets.calls()


def named(calls, name):
    return [c[1:] for c in calls if c[0] == name]


def motions(calls, race, mode=None):
    """(mode, motion, path, percentage) of the race's motion rows, in order."""
    return [c[1:] for c in named(calls, "RegisterMotionData") if c[0] == race and (mode is None or c[1] == mode)]


def combo(calls, race, mode, kind):
    """Slots reserved for (mode, kind) and {slot: motion}; None when nothing was reserved."""
    reserved = [c[3] for c in named(calls, "ReserveComboAttack") if c[:3] == (race, mode, kind)]
    if not reserved:
        return None
    slots = {c[3]: c[4] for c in named(calls, "RegisterCombo") if c[:3] == (race, mode, kind)}
    return reserved[-1], slots


def test_methods_in_table_order_without_constants():
    names = [n for n in vars(cpsm) if not n.startswith("__")]
    assert names == ["InitData", "LoadGameSound", "LoadGameEffect"] + CLASS_ROUTINES + ["LoadGameSkill"], names
    assert not [n for n in names if isinstance(getattr(cpsm, n), int)]
    assert run("LoadGameSkill", *range(8)) == []


def test_skill_rows_by_grade():
    # (routine, race, motion, file under the race's skill folder)
    cases = [
        ("LoadGameWarrior", 0, 76, PC + "warrior/skill/samyeon_2.msa"),
        ("LoadGameWarrior", 4, 71, PC2 + "warrior/skill/noegeom.msa"),
        ("LoadGameAssassin", 5, 146, PC2 + "assassin/skill/seomgwang_4.msa"),
        ("LoadGameSura", 2, 66, PC + "sura/skill/maryeong.msa"),
        ("LoadGameShaman", 3, 54, PC + "shaman/skill/hosin_target.msa"),
        ("LoadGameShaman", 3, 104, PC + "shaman/skill/hosin_3.msa"),
        ("LoadGameShaman", 7, 71, PC2 + "shaman/skill/jeungryeok_target.msa"),
        ("LoadGameShaman", 7, 121, PC2 + "shaman/skill/jeungryeok_3.msa"),
        ("LoadGameShaman", 3, 67, PC + "shaman/skill/byeorak.msa"),
        ("LoadGameShaman", 3, 151, PC + "shaman/skill/guild_yongsinuipi.msa"),
    ]
    for routine, race, motion, path in cases:
        rows = [m for m in motions(run(routine, race & 3, (race & 3) + 4), race, 1) if m[1] == motion]
        assert rows == [(1, motion, path, 0)], (routine, race, motion, rows)


def test_skill_list_is_guild_then_grades():
    rows = [m for m in motions(run("LoadGameSura", 2), 2, 1) if "/skill/" in m[2]]
    assert [m[1] for m in rows[:6]] == list(range(151, 157))
    assert len(rows) == 6 + 48
    # Grade 0 of every skill before any grade 1, grade 3 of the last skill last.
    assert [m[1] for m in rows[6:18]] == [51, 52, 53, 54, 55, 56, 66, 67, 68, 69, 70, 71]
    assert rows[-1] == (1, 146, PC + "sura/skill/mahwan_4.msa", 0)


def test_wait_weights():
    # (routine, race, mode, the wait rows in order)
    cases = [
        ("LoadGameWarrior", 0, 2, [("onehand_sword/wait.msa", 50), ("onehand_sword/wait_1.msa", 50)]),
        ("LoadGameWarrior", 0, 3, [("twohand_sword/wait.msa", 70), ("twohand_sword/wait_1.msa", 30)]),
        ("LoadGameAssassin", 1, 4, [("dualhand_sword/wait.msa", 70), ("dualhand_sword/wait_1.msa", 30)]),
        ("LoadGameAssassin", 1, 5, [("bow/wait.msa", 70), ("bow/wait_1.msa", 30)]),
        ("LoadGameSura", 2, 2, [("onehand_sword/wait.msa", 0)]),
        ("LoadGameShaman", 3, 7, [("bell/wait.msa", 0)]),
        ("LoadGameWarrior", 0, 1, [("general/wait.msa", 0), ("general/wait_1.msa", 30)]),
        ("LoadGameSura", 2, 1, [("general/wait.msa", 0)]),
        ("LoadGameShaman", 3, 9, [("horse/wait.msa", 90), ("horse/wait_1.msa", 9), ("horse/wait_2.msa", 1)]),
        ("LoadGameAssassin", 1, 13, [("horse_bow/wait.msa", 90), ("horse_bow/wait_1.msa", 9),
                                     ("horse_bow/wait_2.msa", 1)]),
    ]
    folders = {0: PC + "warrior/", 1: PC + "assassin/", 2: PC + "sura/", 3: PC + "shaman/"}
    for routine, race, mode, expected in cases:
        waits = [(m[2][len(folders[race]):], m[3]) for m in motions(run(routine, race), race, mode) if m[1] == 1]
        assert waits == expected, (routine, mode, waits)
    # The first general wait of the classes with two gets 70.
    for routine, race, weighted in (("LoadGameWarrior", 0, True), ("LoadGameAssassin", 1, True),
                                    ("LoadGameSura", 2, False), ("LoadGameShaman", 3, False)):
        assert named(run(routine, race), "SetMotionRandomWeight") == ([(race, 1, 1, 0, 70)] if weighted else [])


def test_modes_per_class():
    cases = [
        ("LoadGameWarrior", 0, [1, 1, 16, 2, 3, 8, 9, 10, 11]),
        ("LoadGameAssassin", 5, [1, 1, 16, 2, 4, 5, 8, 9, 10, 12, 13]),
        ("LoadGameSura", 2, [1, 1, 16, 2, 8, 9, 10]),
        ("LoadGameShaman", 7, [1, 1, 16, 6, 7, 8, 9, 14, 15]),
    ]
    for routine, race, modes in cases:
        assert [c[1] for c in named(run(routine, race), "RegisterMotionMode") if c[0] == race] == modes, routine


def test_weapon_attacks():
    calls = run("LoadGameAssassin", 1)
    attacks = lambda mode: [(m[1], m[2].rsplit("/", 1)[1]) for m in motions(calls, 1, mode) if 14 <= m[1] <= 21]
    assert attacks(2) == [(14 + i, "combo_%02d.msa" % (i + 1)) for i in range(7)]
    assert attacks(4) == [(14 + i, "combo_%02d.msa" % (i + 1)) for i in range(8)]
    assert attacks(5) == [(14, "attack.msa")]
    assert attacks(13) == [(14, "attack.msa")]
    assert attacks(12) == [(14, "combo_01.msa"), (15, "combo_02.msa"), (16, "combo_03.msa")]


def test_combos():
    # (routine, race, mode, combo type, reserved slots and their motions; None: nothing reserved)
    cases = [
        ("LoadGameWarrior", 0, 1, 0, (1, {0: 14})),
        ("LoadGameWarrior", 0, 1, 1, None),
        ("LoadGameWarrior", 0, 2, 0, (4, {0: 14, 1: 15, 2: 16, 3: 17})),
        ("LoadGameWarrior", 0, 3, 1, (5, {0: 14, 1: 15, 2: 16, 3: 18, 4: 20})),
        ("LoadGameWarrior", 0, 3, 2, (6, {0: 14, 1: 15, 2: 16, 3: 18, 4: 19, 5: 17})),
        ("LoadGameAssassin", 1, 4, 2, (6, {0: 14, 1: 15, 2: 16, 3: 18, 4: 19, 5: 21})),
        ("LoadGameAssassin", 1, 5, 0, (1, {0: 14})),
        ("LoadGameAssassin", 1, 5, 1, None),
        ("LoadGameAssassin", 1, 12, 0, (3, {0: 14, 1: 15, 2: 16})),
        ("LoadGameAssassin", 1, 13, 0, (3, {0: 14})),
        ("LoadGameShaman", 3, 6, 2, (6, {0: 14, 1: 15, 2: 16, 3: 18, 4: 19, 5: 17})),
        ("LoadGameShaman", 3, 15, 0, (3, {0: 14, 1: 15, 2: 16})),
        ("LoadGameShaman", 3, 9, 0, None),
    ]
    for routine, race, mode, kind, expected in cases:
        assert combo(run(routine, race), race, mode, kind) == expected, (routine, mode, kind)


def test_actions_and_wedding():
    calls = run("LoadGameWarrior", 0)
    for mode in (1, 16):
        actions = [m for m in motions(calls, 0, mode) if "/action/" in m[2]]
        assert len(actions) == 34, mode
        by_motion = dict((m[1], m[2]) for m in actions)
        assert [by_motion[i] for i in (317, 318, 319, 320)] == [PC + "warrior/action/slap_hit.msa"] * 4
        assert [by_motion[i] for i in (321, 324)] == [PC + "warrior/action/slap_hurt.msa"] * 2
        assert by_motion[316] == PC + "warrior/action/french_kiss_with_shaman.msa"
    wedding = [m for m in motions(calls, 0, 16) if "/wedding/" in m[2]]
    assert wedding == [(16, 1, PC + "warrior/wedding/wait.msa", 0), (16, 2, PC + "warrior/wedding/walk.msa", 0),
                       (16, 3, PC + "warrior/wedding/walk.msa", 0)]
    assert [m for m in motions(calls, 0, 8) if m[1] == 31] == [(8, 31, PC + "warrior/fishing/fishing_fail.msa", 0)]


def test_horse_strikes():
    # (routine, race, mode, motion, files of that motion)
    cases = [
        ("LoadGameSura", 2, 9, 172, ["skill_charge.msa", "skill_splash.msa"]),
        ("LoadGameWarrior", 0, 9, 172, ["skill_charge.msa"]),
        ("LoadGameWarrior", 0, 11, 173, ["skill_splash.msa"]),
        ("LoadGameSura", 2, 10, 173, []),
        ("LoadGameShaman", 3, 14, 171, ["skill_wildattack.msa"]),
        ("LoadGameAssassin", 1, 13, 173, ["skill_splash.msa"]),
        ("LoadGameWarrior", 0, 9, 8, ["damage.msa"]),
    ]
    for routine, race, mode, motion, files in cases:
        got = [m[2].rsplit("/", 1)[1] for m in motions(run(routine, race), race, mode) if m[1] == motion]
        assert got == files, (routine, mode, motion, got)


def test_bones():
    cases = [
        ("LoadGameWarrior", 0, [(1, "equip_right_hand")]),
        ("LoadGameWarrior", 4, [(1, "equip_right_hand")]),
        ("LoadGameAssassin", 1, [(1, "equip_right"), (3, "equip_left")]),
        ("LoadGameSura", 6, [(1, "equip_right")]),
        ("LoadGameShaman", 7, [(1, "equip_right"), (3, "equip_left")]),
    ]
    for routine, race, bones in cases:
        assert [c[1:] for c in named(run(routine, race), "RegisterAttachingBoneName") if c[0] == race] == bones


def test_race_without_data_ends_only_its_own_routine():
    calls = run("LoadGameWarrior", 4)
    assert named(calls, "SelectRace") == [(0,), (4,)]
    assert not [c for c in calls if c[0] != "SelectRace" and c[1] == 0]
    assert len(motions(calls, 4)) == 199
    assert run("LoadGameShaman") == [("SelectRace", 3), ("SelectRace", 7)]


def test_failed_first_weight_leaves_the_rest_of_the_class():
    # The first wait's weight cannot be set when its motion did not register (its file was damaged and
    # named): the class's other motions and bones are registered all the same.
    whole = {}
    for fail in (False, True):
        motionsets.reset()
        motionsets.add_races(1, 5)
        if fail:
            motionsets.fail_weight(1)
        cpsm.LoadGameAssassin()
        calls = motionsets.calls()
        for race in (1, 5):
            got = (motions(calls, race), [c for c in named(calls, "RegisterAttachingBoneName") if c[0] == race])
            if fail:
                assert got == whole[race], race
            else:
                assert len(got[0]) > 13 and got[1], race
                whole[race] = got


def test_init_data():
    calls = run("InitData")
    assert named(calls, "SetDustGap") == [(250,)] and named(calls, "SetHorseDustGap") == [(500,)]
    effects = named(calls, "RegisterCharacterEffect")
    assert len(effects) == 32 and len(set(e[0] for e in effects)) == 32
    assert all(e[3] == 1 for e in effects)
    by_index = dict((e[0], e[1:3]) for e in effects)
    cases = [
        (0, "", "d:/drel work/effect/etc/dust/dust.mse"),
        (18, "Bip01", "d:/drel work/effect/hit/gwantong.mse"),
        (1, "Bip01 Head", "d:/drel work/effect/etc/stun/stun.mse"),
        (17, "Bip01 R Hand", "d:/drel work/effect/hit/critical.mse"),
        (274, "", "d:/drel work/effect/etc/buff/buff_item4.mse"),
        (259, "", "d:/drel work/effect/affect/damagevalue/target_miss.mse"),
        (264, "", "season1/effect/paymessage_warning.mse"),
        (265, "", "season1/effect/paymessage_decide.mse"),
        (268, "", "d:/drel work/effect/hit/percent_damage3.mse"),
    ]
    for index, bone, path in cases:
        assert by_index[index] == (bone, path), index
    assert named(calls, "CreateRace") == [(r,) for r in (0, 4, 1, 5, 2, 6, 3, 7)]
    assert named(calls, "LoadRaceData")[2:4] == [(1, "assassin_w.msm"), (5, "assassin_m.msm")]
    assert motions(calls, 5) == [(1, 22, PC2 + "assassin/intro/wait.msa", 0),
                                 (1, 23, PC2 + "assassin/intro/selected.msa", 0),
                                 (1, 24, PC2 + "assassin/intro/not_selected.msa", 0)]
    assert [c for c in named(calls, "RegisterMotionMode")] == [(r, 1) for r in (0, 4, 1, 5, 2, 6, 3, 7)]


def test_init_data_goes_on_past_a_failing_race_script():
    motionsets.reset()
    motionsets.fail_script("assassin_w.msm")
    cpsm.InitData()
    calls = motionsets.calls()
    assert named(calls, "CreateRace") == [(r,) for r in (0, 4, 1, 5, 2, 6, 3, 7)]
    assert [r for r in range(8) if motions(calls, r)] == [0, 2, 3, 4, 5, 6, 7]
    assert len(named(calls, "RegisterCharacterEffect")) == 32


def test_game_effects_and_projectiles():
    calls = run("LoadGameEffect")
    assert named(calls, "RegisterPlayerEffect") == [(0, "d:/drel work/effect/etc/click/click.mse", 1)]
    effects = named(calls, "RegisterCharacterEffect")
    assert all(e[3] == 0 for e in effects)
    by_index = dict((e[0], e[1:3]) for e in effects)
    assert len(by_index) == len(effects)
    sword = "D:/drel work/pc/common/effect/sword/"
    cases = [
        (27, "Bip01", "locale/test/effect/gm.mse"),
        (9, "Bip01", "d:/drel work/effect/etc/appear_die/monster_appear.mse"),
        (25, "equip_right_hand", "d:/drel work/pc/warrior/effect/geom_spear_loop.mse"),
        (6, "equip_right", "d:/drel work/effect/hit/blow_electric/light_1_weapon.mse"),
        (46, "Bip01 R Finger2", "d:/drel work/pc/sura/effect/gwigeom_loop.mse"),
        (57, "Bip01 L Hand", "d:/drel work/pc/shaman/effect/jeungryeok_hand.mse"),
        (43, "", "d:/drel work/pc/warrior/effect/gyeokgongjang_loop.mse"),
        (60, "", "d:/drel work/pc/warrior/effect/gyeokgongjang_loop.mse"),
        (101, "", "d:/drel work/effect/etc/emoticon/!_mix_back.mse"),
        (230, "PART_WEAPON", sword + "sword_7.mse"),
        (233, "PART_WEAPON_LEFT", sword + "sword_7_b.mse"),
        (238, "PART_WEAPON", sword + "sword_9_f.mse"),
        (241, "PART_WEAPON", sword + "sword_9_s.mse"),
        (242, "PART_WEAPON_LEFT", sword + "sword_7_s.mse"),
        (248, "Bip01", "d:/drel work/pc/common/effect/armor/armor-4-2-1.mse"),
        (251, "Bip01", "d:/drel work/pc/common/effect/armor/armor_7th_01.mse"),
    ]
    for index, bone, path in cases:
        assert by_index[index] == (bone, path), index
    assert sorted(by_index) == sorted([3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 25, 27, 30, 31, 32, 33, 43, 44, 46, 47,
                                       48, 49, 50, 51, 52, 53, 55, 56, 57, 59, 60, 62, 63, 64] +
                                      list(range(92, 104)) + list(range(224, 227)) + list(range(230, 252)))
    flies = named(calls, "RegisterIndexFlyData")
    assert [f[0] for f in flies] == list(range(1, 18))
    assert dict((f[0], f[1]) for f in flies if f[1]) == dict([(i, 1) for i in range(7, 14)] + [(16, 2)])
    assert flies[15] == (16, 2, "d:/drel work/pc/sura/effect/muyeong_fly.msf")
    assert flies[12] == (13, 1, "d:/drel work/effect/etc/firecracker/firecracker_xmas.msf")
    assert flies[16] == (17, 0, "d:/drel work/pc/assassin/effect/arrow_02.msf")


def test_item_sounds():
    calls = run("LoadGameSound")
    ui = "sound/ui/"
    assert named(calls, "SetUseSoundFileName") == [
        (1, ui + "drop.wav"), (5, ui + "equip_ring_amulet.wav"), (2, ui + "equip_metal_armor.wav"),
        (4, ui + "equip_bow.wav"), (3, ui + "equip_metal_weapon.wav"), (6, ui + "eat_potion.wav"),
        (7, ui + "potal_scroll.wav")]
    assert named(calls, "SetDropSoundFileName") == [
        (0, ui + "drop.wav"), (4, ui + "equip_ring_amulet.wav"), (1, ui + "equip_metal_armor.wav"),
        (3, ui + "equip_bow.wav"), (2, ui + "equip_metal_weapon.wav")]
