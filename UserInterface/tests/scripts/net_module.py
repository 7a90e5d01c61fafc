# The module "net" itself: its table, its own values and how it hands calls to the game phase's senders.
import net
import net_test

EXPECTED_FIRST = ["GetBettingGuildWarValue", "EnableChatInsultFilter", "SetServerInfo", "GetServerInfo"]
EXPECTED_LAST = ["SendGuildSymbol", "DisconnectUploader", "RecvGuildSymbol", "RegisterErrorLog",
                 "SendTargetInfoLoad"]


def methods():
    return [name for name, value in vars(net).items() if callable(value)]


def test_table_order_and_constants():
    names = methods()
    assert len(names) == 128, len(names)
    assert names[:4] == EXPECTED_FIRST, names[:4]
    assert names[-5:] == EXPECTED_LAST, names[-5:]
    assert names[44] == "SendLoginPacket" and names[63] == "SetOfflinePhase" and names[88] == "SendPartyExitPacket"
    constants = [name for name, value in vars(net).items() if isinstance(value, int) and name.isupper()]
    assert len(constants) == 44, len(constants)
    assert net.ERROR_MARK_CHECK_NEED_RECONNECT == 7 and net.PHASE_WINDOW_EMPIRE == 6
    assert net.ACCOUNT_CHARACTER_SLOT_ACCE == 16 and net.DS_SUB_HEADER_REFINE_SUCCEED == 11


def test_process_wide_values():
    net.SetServerInfo("Server A")
    net.SetChannelInfo("CH1")
    assert net.GetServerInfo() == "Server A" and net.GetChannelInfo() == "CH1"
    for text in ("first", "second", "third"):
        net.PreserveServerCommand(text)
    assert [net.GetPreservedServerCommand() for _ in range(4)] == ["first", "second", "third", ""]
    assert net.IsTest() == 0
    assert net.GetBettingGuildWarValue("betting_money") == 0
    assert net.GetBettingGuildWarValue("OBSERVER") == 0


def test_senders_reach_the_game_phase():
    # Senders the stream builds queue their bytes; the others reach the game layer by name.
    built = [
        (lambda: net.SendChatPacket("hello"), b"\x03\x0a\x00\x00hello\x00"),
        (lambda: net.SendChatPacket("shout", 4), b"\x03\x0a\x00\x04shout\x00"),
        (lambda: net.SendCharacterPositionPacket(0x1FF), b"\x1c\xff"),
        (lambda: net.SendWhisperPacket("bob", "hi"),
         b"\x13\x87\x00" + b"bob".ljust(129, b"\x00") + b"hi\x00"),
        (lambda: net.SendGuildChangeGradeNamePacket(2, "Elders"), b"\x50\x02\x02Elders\x00\x00\x00"),
        (lambda: net.SendTargetInfoLoad(42), b"\x3b\x2a\x00\x00\x00"),
        (lambda: net.LogOutGame(), b"\x03\x0c\x00\x00/logout\x00"),
        (lambda: net.ExitGame(), b"\x03\x12\x00\x00/phase_select\x00"),
        (lambda: net.ExitApplication(), b"\x03\x0a\x00\x00/quit\x00"),
        # One cell is a cell of the inventory (window 1); two are window and cell.
        (lambda: net.SendItemUsePacket(5), b"\x0b\x01\x05\x00"),
        (lambda: net.SendItemUsePacket(2, 5), b"\x0b\x02\x05\x00"),
        (lambda: net.SendItemUseToItemPacket(3, 4), b"\x3c\x01\x03\x00\x01\x04\x00"),
        (lambda: net.SendItemUseToItemPacket(2, 3, 4, 5), b"\x3c\x02\x03\x00\x04\x05\x00"),
        (lambda: net.SendItemDropPacket(7), b"\x0c\x01\x07\x00" + bytes(8)),
        (lambda: net.SendItemDropPacketNew(7, 3), b"\x14\x01\x07\x00" + bytes(8) + b"\x03"),
        (lambda: net.SendElkDropPacket(2 ** 40), b"\x0c\x00\x00\x00" + (2 ** 40).to_bytes(8, "little")),
        (lambda: net.SendGoldDropPacketNew(9), b"\x14\x00\x00\x00\x09" + bytes(7) + b"\x00"),
        (lambda: net.SendItemMovePacket(1, 2, 3), b"\x0d\x01\x01\x00\x01\x02\x00\x03"),
        (lambda: net.SendItemMovePacket(2, 1, 3, 2, 9), b"\x0d\x02\x01\x00\x03\x02\x00\x09"),
        (lambda: net.SendGiveItemPacket(77, 5, 1), b"\x53\x4d\x00\x00\x00\x01\x05\x00\x01"),
        (lambda: net.SendSafeboxCheckinPacket(2, 8, 4), b"\x46\x04\x02\x08\x00"),
        (lambda: net.SendSafeboxCheckoutPacket(4, 8), b"\x47\x04\x01\x08\x00"),
        (lambda: net.SendMallCheckoutPacket(4, 3, 8), b"\x45\x04\x03\x08\x00"),
        (lambda: net.SendShopBuyPacket(3), b"\x32\x01\x01\x03"),
        (lambda: net.SendItemPickUpPacket(0x9001), b"\x0f\x01\x90\x00\x00"),
    ]
    for call, expected in built:
        net_test.Queued()
        net_test.ClearCalls()
        call()
        assert net_test.Queued() == expected, expected
        assert net_test.Calls() == [], net_test.Calls()
    cases = [
        (lambda: net.Warp(10, 20), "WarpBackground(10, 20)"),
    ]
    for call, expected in cases:
        net_test.ClearCalls()
        call()
        assert expected in net_test.Calls(), (expected, net_test.Calls())
    net_test.Queued()


def test_calls_that_send_nothing():
    for call in [lambda: net.SendItemUsePacket(1, 2, 3), lambda: net.SendItemUsePacket("x"),
                 lambda: net.SendExchangeItemDelPacket(1), lambda: net.SendSafeboxSaveMoneyPacket(5),
                 lambda: net.SendRequestRefineInfoPacket(1), lambda: net.SendPartyExitPacket(),
                 lambda: net.SendPartyRemovePacketVID(9), lambda: net.SendMallCheckoutPacket(1),
                 lambda: net.SendGuildRemoveMemberPacket("nobody"), lambda: net.SendEmoticon(0),
                 lambda: net.ConnectUDP("127.0.0.1", 1), lambda: net.RegisterErrorLog("x")]:
        net_test.ClearCalls()
        net_test.Queued()
        assert call() is None
        assert net_test.Calls() == [], net_test.Calls()
        assert net_test.Queued() == b"", net_test.Queued()


def test_bad_argument_counts_raise_where_the_table_says():
    for call in [lambda: net.SendGiveItemPacket(1, 2), lambda: net.SendSafeboxCheckinPacket(1),
                 lambda: net.SendSafeboxCheckoutPacket(1, 2, 3, 4)]:
        try:
            call()
        except TypeError:
            continue
        raise AssertionError("no TypeError")


def test_emoticons():
    for index in range(130):
        net.RegisterEmoticonString("/emotion %d" % index)
    net_test.Queued()
    net.SendEmoticon(127)
    net.SendEmoticon(128)
    net.SendEmoticon(-1)
    assert net_test.Queued() == b"\x03\x11\x00\x00/emotion 127\x00", net_test.Queued()


def test_insult_filter():
    assert net.LoadInsultList("no/such/file.txt") == 0
    with open("insult.txt", "w") as words:
        words.write("badword\r\nworse\n")
    assert net.LoadInsultList("insult.txt") == 1
    assert net.IsInsultIn("a badword here") == 1
    assert net.IsChatInsultIn("worse") == 1
    net.EnableChatInsultFilter(1)
    assert net.IsChatInsultIn("worse") == 0
    assert net.IsInsultIn("worse") == 1
    net.EnableChatInsultFilter(0)


def test_phase_windows_are_kept_and_cleared_by_their_owner():
    class Window:
        pass

    first, second = Window(), Window()
    net.SetPhaseWindow(net.PHASE_WINDOW_GAME, first)
    net.SetPhaseWindow(9, first)
    net.SetPhaseWindow(-1, first)
    net.ClearPhaseWindow(net.PHASE_WINDOW_GAME, second)
    net.ClearPhaseWindow(net.PHASE_WINDOW_GAME, first)
    net.SetServerCommandParserWindow(None)
