# Guild marks and symbols between the client and the loopback mark server.
import os
import struct

import net
import net_test
from net_recorder import Recorder


def write_tga(path, width, height, colour=(0, 0, 255, 255)):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    blue, green, red, alpha = colour
    with open(path, "wb") as picture:
        picture.write(header + bytes([blue, green, red, alpha]) * (width * height))


# The mark download's interval is three minutes of the program clock: held, it cannot pass between two steps
# of a test however long the machine stalls.
def login():
    net_test.HoldProgramClock()
    net.Disconnect()
    handler = Recorder()
    net.SetHandler(handler)
    net.SetAccountConnectorHandler(handler)
    auth, game, mark = net_test.Ports()
    net.SetMarkServer("127.0.0.1", mark)
    net.SetLoginInfo("sample", "sample")
    net.ConnectToAccountServer("127.0.0.1", game, "127.0.0.1", auth)
    assert net_test.Pump(10000, lambda: handler.has("SetSelectCharacterPhase")), handler.calls
    return handler


def download_done(count):
    return lambda: len([e for e in net_test.MarkLog() if e.startswith("blocks")]) >= count and \
        "RefreshAllGuildMark" in net_test.Calls()


def test_download_then_changed_blocks_only_then_throttle():
    net_test.ClearCalls()
    login()
    # Entering the selection starts the download: the list, then the blocks of image 0 that differ.
    assert net_test.Pump(10000, download_done(1)), net_test.MarkLog()
    log = net_test.MarkLog()
    assert log[0] == "list" and log[1] == "blocks 0 1", log
    assert os.path.isfile("mark/_0.tga")
    connections = net_test.MarkConnections()

    # A second selection within the interval starts nothing.
    net_test.GameSend(bytes([253, 3]))
    net_test.Pump(200)
    assert net_test.MarkConnections() == connections

    # An upload clears the interval: the download that follows finds no block changed but the new mark.
    net_test.SetGuildID(0)
    assert net.UploadMark("none.tga") == net.ERROR_MARK_UPLOAD_NEED_RECONNECT
    net_test.SetGuildID(5)
    write_tga("mark.tga", 16, 12, (10, 200, 10, 255))
    net_test.ClearCalls()
    assert net.UploadMark("mark.tga") == net.ERROR_NONE
    assert net_test.Pump(10000, lambda: "upload mark 5" in net_test.MarkLog()), net_test.MarkLog()
    assert net_test.Pump(10000, download_done(2)), net_test.MarkLog()
    # The upload lands a round trip before the download asks for blocks: only the changed one comes.
    assert [e for e in net_test.MarkLog() if e.startswith("blocks")][-1] == "blocks 0 1", net_test.MarkLog()


def test_upload_errors():
    login()
    net_test.SetGuildID(5)
    write_tga("wide.tga", 17, 12)
    write_tga("tall.tga", 16, 13)
    with open("broken.tga", "wb") as broken:
        broken.write(b"not a picture")
    connections = net_test.MarkConnections()
    uploads = len([e for e in net_test.MarkLog() if e.startswith("upload")])
    assert net.UploadMark("missing.tga") == net.ERROR_LOAD_MARK
    assert net.UploadMark("broken.tga") == net.ERROR_LOAD_MARK
    assert net.UploadMark("wide.tga") == net.ERROR_MARK_WIDTH
    assert net.UploadMark("tall.tga") == net.ERROR_MARK_HEIGHT
    assert net.UploadSymbol("wide.tga") == net.ERROR_MARK_WIDTH
    # A refused picture starts no connection, so nothing stale reaches the server.
    net_test.Pump(200)
    assert net_test.MarkConnections() == connections
    assert len([e for e in net_test.MarkLog() if e.startswith("upload")]) == uploads


def test_symbol_upload_and_download():
    login()
    net_test.SetGuildID(5)
    write_tga("symbol.tga", 64, 128, (1, 2, 3, 255))
    size = os.path.getsize("symbol.tga")
    assert net.UploadSymbol("symbol.tga") == net.ERROR_NONE
    assert net_test.Pump(10000, lambda: ("upload symbol 5 %d" % size) in net_test.MarkLog()), net_test.MarkLog()

    net_test.ServerSymbol(9, b"symbol-of-nine")
    _, _, mark = net_test.Ports()
    net.RecvGuildSymbol("127.0.0.1", mark, 9)
    path = "mark/10/009.jpg"
    assert net_test.Pump(10000, lambda: os.path.isfile(path) and os.path.getsize(path) == 14)
    with open(path, "rb") as received:
        assert received.read() == b"symbol-of-nine"
