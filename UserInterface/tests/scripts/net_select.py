# Character selection, loading and entering the game against the loopback servers.
import struct

import net
import net_test
from net_recorder import Recorder


def login(slots=5, empire=1):
    net.Disconnect()
    net_test.SlotCount(slots)
    net_test.AccountEmpire(empire)
    windows = {index: Recorder() for index in range(7)}
    handler = Recorder()
    net.SetHandler(handler)
    net.SetAccountConnectorHandler(handler)
    for index, window in windows.items():
        net.SetPhaseWindow(index, window)
    auth, game, _ = net_test.Ports()
    net.SetLoginInfo("sample", "sample")
    net.ConnectToAccountServer("127.0.0.1", game, "127.0.0.1", auth)
    phase = "SetSelectCharacterPhase" if empire else "SetSelectEmpirePhase"
    assert net_test.Pump(10000, lambda: handler.has(phase)), handler.calls
    return handler, windows


def test_create_delete_and_rename():
    handler, windows = login()
    select, create = windows[net.PHASE_WINDOW_SELECT], windows[net.PHASE_WINDOW_CREATE]
    net.SendCreateCharacterPacket(3, "Dorin", 1, 0, 5, 4, 3, 3)
    assert net_test.Pump(10000, lambda: create.has("OnCreateSuccess")), create.calls
    assert net.GetAccountCharacterSlotDataString(3, net.ACCOUNT_CHARACTER_SLOT_NAME) == "Dorin"
    assert net.GetAccountCharacterSlotDataInteger(3, net.ACCOUNT_CHARACTER_SLOT_RACE) == 1

    # An occupied slot is refused; both windows hear it.
    net.SendCreateCharacterPacket(0, "Other", 1, 0, 5, 4, 3, 3)
    assert net_test.Pump(10000, lambda: select.has("OnCreateFailure")), select.calls
    assert create.args("OnCreateFailure") == (1,)

    net.SendDestroyCharacterPacket(3, "wrong")
    assert net_test.Pump(10000, lambda: select.has("OnDeleteFailure"))
    net.SendDestroyCharacterPacket(3, "1234567")
    assert net_test.Pump(10000, lambda: select.has("OnDeleteSuccess"))
    assert select.args("OnDeleteSuccess") == (3,)
    assert net.GetAccountCharacterSlotDataInteger(3, net.ACCOUNT_CHARACTER_SLOT_ID) == 0

    net.SendChangeNamePacket(1, "Brisanne")
    assert net_test.Pump(10000, lambda: select.has("OnChangeName")), select.calls
    assert select.args("OnChangeName") == (1, "Brisanne")
    assert net.GetAccountCharacterSlotDataString(1, net.ACCOUNT_CHARACTER_SLOT_NAME) == "Brisanne"


def test_three_slot_list():
    handler, windows = login(slots=3)
    assert net.GetAccountCharacterSlotDataString(2, net.ACCOUNT_CHARACTER_SLOT_NAME) == "Corvin"
    assert net.GetAccountCharacterSlotDataInteger(3, net.ACCOUNT_CHARACTER_SLOT_ID) == 0
    net_test.SlotCount(5)


def test_empire_selection():
    handler, windows = login(empire=0)
    assert net.GetEmpireID() == 0
    net.SendSelectEmpirePacket(0)
    net.SendSelectEmpirePacket(4)
    assert net.GetEmpireID() == 0
    net.SendSelectEmpirePacket(net.EMPIRE_B)
    assert net.GetEmpireID() == 2
    assert net_test.Pump(10000, lambda: 90 in net_test.GameReceived())


def test_select_load_and_enter_the_game():
    handler, windows = login()
    net_test.ClearCalls()
    net.SendSelectCharacterPacket(2)
    load = windows[net.PHASE_WINDOW_LOAD]
    assert net_test.Pump(10000, lambda: load.has("LoadData")), load.calls
    # The selection was measured with an in-session handshake first.
    assert 252 in net_test.GameReceived()
    assert net_test.HandshakeSynced()
    assert net_test.Phase() == "Loading"
    assert net.GetMainActorVID() == 0x5002
    assert net.GetMainActorRace() == 2
    assert net.GetMainActorEmpire() == 1
    assert net.GetMainActorSkillGroup() == 1
    assert net.GetFieldMusicFileName() == "field_a.mp3"
    assert abs(net.GetFieldMusicVolume() - 0.5) < 1e-6
    assert net_test.Pump(10000, lambda: windows[net.PHASE_WINDOW_GAME].has("RefreshStatus"))
    calls = net_test.Calls()
    for expected in ["ClearPlayer", "ResetActors(20482)", "SetPlayerName('Corvin')",
                     "WarpBackground(30600, 32600)"]:
        assert expected in calls, calls
    # The client report reached the server.
    assert net_test.Pump(10000, lambda: 241 in net_test.GameReceived())

    net.SendEnterGamePacket()
    assert net_test.Pump(10000, lambda: net_test.Phase() == "Game"), net_test.Phase()
    assert "SetMainCharacterIndex(20482)" in net_test.Calls()
    net.StartGame()
    assert not handler.has("SetGamePhase")
    assert net_test.Pump(10000, lambda: handler.has("SetGamePhase"))


def test_main_character_packets():
    # Header -> (empire, music, volume)
    cases = [(15, 0, "", 1.0), (113, 1, "", 1.0), (137, 1, "field_a.mp3", 1.0), (138, 1, "field_a.mp3", 0.5)]
    for header, empire, music, volume in cases:
        net_test.MainCharacterKind(header)
        handler, windows = login()
        net.SendSelectCharacterPacket(0)
        load = windows[net.PHASE_WINDOW_LOAD]
        assert net_test.Pump(10000, lambda: load.has("LoadData")), header
        assert net.GetMainActorEmpire() == empire, header
        assert net.GetFieldMusicFileName() == music, header
        assert abs(net.GetFieldMusicVolume() - volume) < 1e-6, header
    net_test.MainCharacterKind(138)


def test_ping_in_select_loading_and_game():
    handler, windows = login()
    for step in ("select", "loading", "game"):
        if step == "loading":
            net.SendSelectCharacterPacket(0)
            assert net_test.Pump(10000, lambda: windows[net.PHASE_WINDOW_LOAD].has("LoadData"))
        if step == "game":
            net.SendEnterGamePacket()
            assert net_test.Pump(10000, lambda: net_test.Phase() == "Game")
        before = net_test.GameReceived().count(254)
        net_test.GameSend(bytes([44]))
        assert net_test.Pump(10000, lambda: net_test.GameReceived().count(254) > before), step


def test_phase_zero_and_unknown_phase():
    handler, windows = login()
    net_test.GameSend(bytes([253, 7]))
    net_test.Pump(100)
    assert net_test.Phase() == "Select"
    net_test.GameSend(bytes([253, 0]))
    assert net_test.Pump(10000, lambda: handler.has("SetLoginPhase"))
    assert net_test.Phase() == "Select"


def test_direct_enter_goes_to_loading():
    handler, windows = login()
    net.DirectEnter(5)
    net.DirectEnter(-1)
    assert net.IsConnect()
    net.DirectEnter(0)
    assert net_test.Pump(10000, lambda: handler.has("SetLoadingPhase")), handler.calls
