# Module "systemSetting" as the interface scripts see it, bad arguments included. The host's desktop
# offers 1024x768 at 60 and 75 Hz and 1920x1080 at 60 and 144 Hz in 32 bits.
import systemSetting as s


def test_constants():
    assert (s.WINDOW_STATUS, s.WINDOW_CHAT, s.SHADOW_DISTANCE_MAX, s.SHADOW_QUALITY_ULTRA) == (0, 9, 15000, 3)
    assert (s.WINDOW_MODE_FULLSCREEN, s.WINDOW_MODE_WINDOWED, s.SHADOW_DISTANCE_STEP) == (0, 3, 500)


def test_display_modes():
    assert s.GetResolutionCount() == 2
    assert s.GetResolution(1) == (1920, 1080, 32)
    assert s.GetResolution(2) == (0, 0, 0)
    assert s.GetResolution(-1) == (0, 0, 0)
    assert s.GetFrequencyCount(0) == 2
    assert s.GetFrequencyCount(-5) == 0
    assert s.GetFrequency(1, 1) == 144
    assert s.GetFrequency(1, 2) == 0
    assert s.GetFrequency(-1, 0) == 0
    assert s.GetDesktopResolution() == (1920, 1080)


def test_set_config_checks_the_mode_first():
    before = s.GetConfig()
    s.SetConfig(1, 5, 1, 2, 0, 10, 20, 4, 2)  # no sixth frequency: nothing changes, not even the volumes
    assert s.GetConfig() == before
    s.SetShadowLevel(4)
    s.SetConfig(1, 1, 1, 0, 0, 150, -3, 4, 2)  # shadow level 0 keeps the shadow options
    assert s.GetConfig() == (1, 1, 1, 0, 100, 0, 4, 2)
    assert s.GetCurrentResolution() == (1920, 1080, 32)
    assert (s.GetShadowLevel(), s.GetShadowType(), s.GetShadowQuality()) == (4, 3, 2)
    s.SetConfig(0, 0, 0, 1, 1, 50, 50, 3, 3)
    assert (s.GetShadowLevel(), s.GetShadowType(), s.GetShadowQuality()) == (1, 2, 0)
    assert s.GetWidth() == 1024 and s.GetHeight() == 768
    s.SetShadowLevel(0)
    assert (s.GetShadowLevel(), s.GetShadowType()) == (0, 0)


def test_volumes():
    s.SetMusicVolume(0.994)
    assert s.GetMusicVolumePercent() == 99
    s.SetMusicVolume(0.995)
    assert s.GetMusicVolumePercent() == 100
    assert s.GetMusicVolume() == 1.0
    s.SetSoundVolumef(-2.0)
    assert s.GetSoundVolumePercent() == 0
    s.SetSoundVolumePercent(250)
    assert s.GetSoundVolumePercent() == 100
    s.SetSoundVolumePercent(50)
    assert s.GetSoundVolume() == 3
    s.SetMusicVolumePercent(-1)
    assert s.GetMusicVolumePercent() == 0


def test_window_records_refuse_indexes_outside_the_table():
    s.SaveWindowStatus(9, 1, 2, 3, 4, 5)
    assert s.GetWindowStatus(9) == (1, 2, 3, 4, 5)
    for index in (-1, 10, 1 << 30):
        assert s.SaveWindowStatus(index, 9, 9, 9, 9, 9) is None
        assert s.GetWindowStatus(index) is None
    assert s.GetWindowStatus(0) == (0, 0, 0, 0, 0)


def test_plain_options():
    s.SetSaveID(0, "someone")
    assert (s.isSaveID(), s.GetSaveID()) == (0, "")
    s.SetSaveID(1, "a_rather_long_player_name")  # not cut: refused
    assert (s.isSaveID(), s.GetSaveID()) == (0, "")
    s.SetSaveID(1, "player")
    assert (s.isSaveID(), s.GetSaveID()) == (1, "player")
    for samples, stored in ((9, 8), (5, 4), (3, 2), (1, 0)):
        s.SetAntiAliasing(samples)
        assert s.GetAntiAliasing() == stored
    s.SetFPSLimit(-4)
    assert s.GetFPSLimit() == 0
    s.SetFPSLimit(144)
    assert s.GetFPSLimit() == 144
    for setter, getter in ((s.SetViewChatFlag, s.IsViewChat), (s.SetShowDamageFlag, s.IsShowDamage),
                           (s.SetShowMobLevel, s.IsShowMobLevel), (s.SetVSyncFlag, s.IsVSyncEnabled),
                           (s.SetAlwaysShowNameFlag, s.IsAlwaysShowName)):
        setter(2)
        assert getter() == 0
        setter(1)
        assert getter() == 1
    s.SetShadowDistance(2250)
    assert s.GetShadowDistance() == 2500
    s.SetShadowDistance(99999)
    assert s.GetShadowDistance() == 15000
    s.SetShadowType(7)
    assert s.GetShadowType() == 3
    s.SetWindowMode(3)
    assert s.GetWindowMode() == 3
    s.SetFieldMusic("field.mp3")
    assert s.GetFieldMusic() == "field.mp3"
    for refused in ("field.wav", "../secret.mp3", "a b.mp3"):
        s.SetFieldMusic(refused)
        assert s.GetFieldMusic() == "field.mp3"


def test_graphics_features():
    assert s.GetGraphicMode() == 1
    assert s.GetGraphicResourceMode("no such feature") is None
    assert s.SetGraphicResourceMode("no such feature", 1) is None
    assert s.IsGraphicResourceEnhancedAvailable("no such feature") is None
    assert len(s.GetGraphicCapabilities()) == 7
    assert len(s.GetLoadingTelemetryStats()) == 34
    assert len(s.GetBackgroundLoadingStats()) == 6
    assert s.GetBackgroundLoadingBarrierStats() == (0, 0)


def test_interface_handler_is_kept_alive():
    class Handler:
        pass

    s.SetInterfaceHandler(Handler())  # the only reference is the one the settings keep
    s.DestroyInterfaceHandler()
    s.DestroyInterfaceHandler()


def test_bad_arguments_do_nothing_and_leave_no_error():
    before = s.GetConfig()
    calls = [
        (s.SetConfig, (0, 0, 0)), (s.SetConfig, (0, 0, 0, 0, 0, 0, 0, 0, "x")), (s.SaveWindowStatus, (1, 2)),
        (s.GetWindowStatus, ("a",)), (s.GetResolution, ()), (s.GetFrequency, (0,)), (s.SetMusicVolume, ("x",)),
        (s.SetSoundVolumePercent, (1.5,)), (s.SetFieldMusic, (3,)), (s.SetSaveID, ("1", "x")),
        (s.SetShadowLevel, (None,)), (s.SetViewChatFlag, ()), (s.SetInterfaceHandler, ()),
        (s.ReserveResource, (5,)), (s.ReserveFile, ()), (s.SetInitialLoadingBoost, ("on",)),
        (s.GetGraphicResourceMode, (1,)), (s.SetWindowMode, ("full",)), (s.SetCameraMode, (2.5,)),
    ]
    for function, arguments in calls:
        assert function(*arguments) is None, (function.__name__, arguments)
    assert s.GetConfig() == before
