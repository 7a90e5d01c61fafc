import effect
import fly
import effecttest as t

FLY_NAMES = ["FLY_NONE", "FLY_EXP", "FLY_HP_MEDIUM", "FLY_HP_BIG", "FLY_SP_SMALL", "FLY_SP_MEDIUM",
             "FLY_SP_BIG", "FLY_FIREWORK1", "FLY_FIREWORK2", "FLY_FIREWORK3", "FLY_FIREWORK4",
             "FLY_FIREWORK5", "FLY_FIREWORK6", "FLY_FIREWORK_XMAS", "FLY_CHAIN_LIGHTNING", "FLY_HP_SMALL",
             "FLY_SKILL_MUYEONG", "FLY_QUIVER_ATTACK_NORMAL"]


def test_constants():
    assert (effect.INDEX_FLY_TYPE_NORMAL, effect.INDEX_FLY_TYPE_FIRE_CRACKER,
            effect.INDEX_FLY_TYPE_AUTO_FIRE) == (0, 1, 2)
    for value, name in enumerate(FLY_NAMES):
        assert getattr(effect, name) == value, name


def test_effects_play_at_the_selected_character():
    effect.RegisterEffect("effect/hit.mse")
    t.Unselect()
    assert effect.CreateEffect("effect/hit.mse") == 0
    assert t.Count() == 0
    t.Select(10.0, 20.0, 30.0)
    index = effect.CreateEffect("effect/hit.mse")
    assert index != 0
    assert t.Position(index) == (10.0, -20.0, 30.0)
    effect.SetPosition(index, 1.0, 2.0, 3.0)
    assert t.Position(index) == (1.0, 2.0, 3.0)
    effect.DeleteEffect(index)
    assert t.Position(index) is None
    effect.SetPosition(index, 5.0, 5.0, 5.0)
    assert t.Count() == 0
    assert effect.CreateEffect("effect/never.mse") == 0
    effect.RegisterCacheEffect("effect/cached.mse")
    assert t.Registered() == 2


def test_a_place_far_out_is_held_to_the_world():
    """An effect stands within the world's bound; a place that is no number leaves it where it was."""
    world = 2.0 ** 24
    effect.RegisterEffect("effect/hit.mse")
    t.Select(0.0, 0.0, 0.0)
    index = effect.CreateEffect("effect/hit.mse")
    cases = [
        # (place set, place held)
        ((1e30, -3.4e38, float("inf")), (world, -world, world)),
        ((1.0, 2.0, 3.0), (1.0, 2.0, 3.0)),
        ((float("nan"), 5.0, 5.0), (1.0, 2.0, 3.0)),
    ]
    for place, held in cases:
        effect.SetPosition(index, *place)
        assert t.Position(index) == held, (place, t.Position(index))
    effect.DeleteEffect(index)


def test_bad_arguments_return_none_and_change_nothing():
    effect.RegisterEffect("effect/hit.mse")
    t.Select(0.0, 0.0, 0.0)
    index = effect.CreateEffect("effect/hit.mse")
    assert effect.DeleteEffect() is None
    assert effect.DeleteEffect("x") is None
    assert t.Position(index) == (0.0, 0.0, 0.0)
    assert effect.CreateEffect(5) is None
    assert effect.SetPosition(index, "a", 1.0, 1.0) is None
    assert effect.SetPosition(index, 1.0, 1.0) is None
    assert t.Position(index) == (0.0, 0.0, 0.0)
    assert effect.RegisterEffect() is None
    assert effect.RegisterIndexedFlyData(1, "x", "fly/short.msf") is None
    assert effect.RegisterIndexedFlyData(1, 0) is None
    assert t.FlyIndexCount() == 0


def test_update_and_render_drive_the_effect_manager():
    effect.RegisterEffect("effect/hit.mse")
    t.Select(0.0, 0.0, 0.0)
    effect.CreateEffect("effect/hit.mse")
    effect.Render()
    assert t.Count() > 0
    # Effects without elements have ended by their first update.
    effect.Update()
    assert t.Count() == 0


def test_indexed_projectiles_fly_through_the_fly_module():
    effect.RegisterIndexedFlyData(effect.FLY_EXP, effect.INDEX_FLY_TYPE_NORMAL, "fly/short.msf")
    effect.RegisterIndexedFlyData(effect.FLY_HP_BIG, effect.INDEX_FLY_TYPE_AUTO_FIRE, "fly/short.msf")
    assert t.FlyIndexCount() == 2
    assert not t.LaunchIndexed(effect.FLY_SP_BIG)
    assert t.LaunchIndexed(effect.FLY_EXP)
    fly.Render()
    t.Advance(50)
    fly.Update()
    assert t.FlyCount() == 1
    t.Advance(100)
    fly.Update(1, "any arguments")
    assert t.FlyCount() == 0
