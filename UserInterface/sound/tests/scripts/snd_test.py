# Module "snd" as the interface scripts see it, bad arguments included. The host serves "ui/click.wav"
# and "fx/hit.wav" and names a music file on disk in MUSIC.
import snd

import sndtest


def test_play_and_stop_an_interface_sound():
    handle = snd.PlaySound("ui/click.wav")
    assert handle >= 256
    assert sndtest.Playing(0) == 1
    snd.StopSound(handle)
    assert sndtest.Playing(0) == 0
    assert snd.PlaySound("ui/missing.wav") == -1


def test_positioned_sounds():
    snd.PlaySound3D(10.0, 20, 0.5, "fx/hit.wav")
    assert sndtest.Playing(1) == 1
    snd.StopAllSound()
    assert sndtest.Playing(1) == 0


def test_music_fades_by_script_steps():
    snd.FadeInMusic(sndtest.MUSIC)
    assert sndtest.MusicState(0) == 2
    sndtest.Update(62)
    assert sndtest.MusicState(0) == 2
    sndtest.Update(1)
    assert sndtest.MusicState(0) == 1
    snd.FadeLimitOutMusic(sndtest.MUSIC, 0.5)
    assert sndtest.MusicState(0) == 4
    snd.FadeOutMusic(sndtest.MUSIC)
    assert sndtest.MusicState(0) == 3
    snd.FadeOutAllMusic()
    sndtest.Update(200)
    assert sndtest.MusicState(0) == 0
    snd.PlayMusic(sndtest.MUSIC)
    assert sndtest.MusicState(0) == 2
    snd.SwitchMusic(sndtest.MUSIC, 5.0)
    assert sndtest.MusicState(1) == 2
    assert sndtest.MusicState(0) == 0


def test_volumes_and_scales():
    snd.SetMusicVolume(0.25)
    assert sndtest.MusicVolume() == 0.25
    snd.SetMusicVolumef(2)
    assert sndtest.MusicVolume() == 1.0
    snd.SetSoundVolume(5)
    assert sndtest.SoundVolume() == 1.0
    snd.SetSoundVolumef(0.05)
    assert abs(sndtest.SoundVolume() - 0.05) < 1e-6
    snd.SetSoundScale(0.5)
    snd.SetAmbienceSoundScale(3000)
    assert sndtest.Scales() == (1.0, 3000.0)


def test_values_far_out_are_held_to_what_they_set():
    """A volume or a music limit far above full is full, not silence; a limit that is no number leaves
    the track as it was, and a sound at a place that is no number is not played."""
    nan = float("nan")
    snd.PlayMusic(sndtest.MUSIC)
    cases = [
        # (what, set, read back, {value: held}; in order, a value that is no number after a number)
        ("music limit", lambda v: snd.FadeLimitOutMusic(sndtest.MUSIC, v), lambda: sndtest.MusicLimit(0),
         {1e30: 1.0, -1e30: 0.0, 1.0: 1.0, nan: 1.0}),
        ("sound volume", snd.SetSoundVolumef, sndtest.SoundVolume, {3.4e38: 1.0, 0.05: 0.05}),
        ("sound place", lambda v: (snd.StopAllSound(), snd.PlaySound3D(v, 0.0, v, "fx/hit.wav")),
         lambda: sndtest.Playing(1),
         {nan: 0}),
    ]
    for what, put, read, expected in cases:
        for value, held in expected.items():
            put(value)
            assert abs(read() - held) < 1e-6, (what, value, read())
    snd.FadeOutAllMusic()
    sndtest.Update(200)


def test_bad_arguments_do_nothing_and_leave_no_error():
    before = (sndtest.MusicVolume(), sndtest.SoundVolume(), sndtest.Scales())
    calls = [
        (snd.PlaySound, ()), (snd.PlaySound, (5,)), (snd.StopSound, ("x",)), (snd.StopSound, (1.5,)),
        (snd.PlaySound3D, (1, 2, "z", "fx/hit.wav")), (snd.PlaySound3D, (1, 2, 3)),
        (snd.PlayMusic, (None,)), (snd.FadeInMusic, ()), (snd.FadeOutMusic, (3,)),
        (snd.SwitchMusic, ("a.mp3",)), (snd.SwitchMusic, ("a.mp3", "fast")),
        (snd.FadeLimitOutMusic, ("a.mp3",)), (snd.SetMusicVolumef, ("loud",)), (snd.SetMusicVolume, ()),
        (snd.SetSoundVolumef, (None,)), (snd.SetSoundVolume, (0.5,)), (snd.SetSoundScale, ("x",)),
        (snd.SetAmbienceSoundScale, ()),
    ]
    for function, arguments in calls:
        assert function(*arguments) is None, (function.__name__, arguments)
    assert (sndtest.MusicVolume(), sndtest.SoundVolume(), sndtest.Scales()) == before
    assert sndtest.Playing(0) == 0 and sndtest.Playing(1) == 0
