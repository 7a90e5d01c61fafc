# The module "ServerStateChecker" against a loopback peer playing the channel-state server.
import struct
import time

import ServerStateChecker as checker
import fake_peer


class Handler:
    def __init__(self):
        self.calls = []

    def NotifyChannelState(self, channel_id, state):
        self.calls.append((channel_id, state))


# Steps the checker until done() holds. The default limit only ends a hang; a short one lets a test see
# that nothing more happens.
def pump(done, seconds=60.0):
    limit = time.monotonic() + seconds
    while time.monotonic() < limit:
        checker.Update()
        if done():
            return True
        time.sleep(0.001)
    return False


def answer(entries, count=None):
    count = len(entries) if count is None else count
    body = b"".join(struct.pack("<HB", port, state) for port, state in entries)
    return struct.pack("<BI", 210, count) + body


def start_query(handler, ports):
    """Adds channels 1.. on the given ports (the first is the peer's), requests, and waits for 206."""
    checker.Initialize()
    checker.Create(handler)
    for number, port in enumerate(ports, start=1):
        checker.AddChannel(number, "127.0.0.1", port)
    checker.Request()
    assert fake_peer.Accept()
    got = []
    assert pump(lambda: got.append(fake_peer.Receive(1, 0)) or got[-1] is not None)
    assert got[-1] == bytes([206])


def test_module_has_the_five_methods_and_no_constants():
    names = sorted(n for n in dir(checker) if not n.startswith("__"))
    assert names == ["AddChannel", "Create", "Initialize", "Request", "Update"], names


def test_answer_notifies_only_the_channels_it_names():
    port = fake_peer.Listen()
    handler = Handler()
    start_query(handler, [port, port + 1, port + 2])
    fake_peer.Send(answer([(port + 1, 2), (port + 2, 0)]))
    assert pump(lambda: len(handler.calls) == 2)
    assert handler.calls == [(2, 2), (3, 0)]
    # One answer serves one request: the list is empty and the connection closed.
    assert fake_peer.ClientClosed(60000)
    checker.Request()
    assert not fake_peer.Accept(50)


def test_answer_split_across_reads_is_awaited_whole():
    port = fake_peer.Listen()
    handler = Handler()
    start_query(handler, [port])
    data = answer([(9, 1), (port, 3)])
    fake_peer.Send(data[:4])
    pump(lambda: False, 0.05)
    fake_peer.Send(data[4:9])
    pump(lambda: False, 0.05)
    assert handler.calls == []
    fake_peer.Send(data[9:])
    assert pump(lambda: handler.calls)
    assert handler.calls == [(1, 3)]


def test_malformed_answers_end_the_query_without_a_call():
    for name, data in [
        ("count beyond the limit", answer([], count=340) + bytes(3 * 340)),
        ("wrong header", bytes([211, 1, 0, 0, 0, 1, 2, 3])),
    ]:
        port = fake_peer.Listen()
        handler = Handler()
        start_query(handler, [port])
        fake_peer.Send(data)
        assert pump(lambda: fake_peer.ClientClosed(0)), name
        pump(lambda: False, 0.05)
        assert handler.calls == [], name


def test_immediate_connect_failure_notifies_every_channel_and_keeps_them():
    handler = Handler()
    checker.Initialize()
    checker.Create(handler)
    checker.AddChannel(4, "255.255.255.255", 13000)
    checker.AddChannel(5, "255.255.255.255", 13001)
    checker.Request()
    assert handler.calls == [(4, 0), (5, 0)]
    checker.Request()
    assert handler.calls == [(4, 0), (5, 0)] * 2


def test_later_failures_notify_every_channel_once():
    # A refused connect (reported after the call on this machine) and a server that closes before
    # answering both leave every channel unavailable rather than without a state.
    port = fake_peer.Listen()
    fake_peer.StopListening()
    handler = Handler()
    checker.Initialize()
    checker.Create(handler)
    checker.AddChannel(1, "127.0.0.1", port)
    checker.AddChannel(2, "127.0.0.1", port + 1)
    checker.Request()
    assert pump(lambda: handler.calls)
    pump(lambda: False, 0.05)
    assert handler.calls == [(1, 0), (2, 0)]

    port = fake_peer.Listen()
    handler = Handler()
    start_query(handler, [port, port + 1])
    fake_peer.Send(answer([(port, 1)])[:6])
    fake_peer.CloseClient()
    assert pump(lambda: handler.calls)
    assert handler.calls == [(1, 0), (2, 0)]


def test_handler_may_reset_the_checker_while_it_is_told():
    port = fake_peer.Listen()

    class Resetting(Handler):
        def NotifyChannelState(self, channel_id, state):
            Handler.NotifyChannelState(self, channel_id, state)
            checker.Initialize()
            checker.AddChannel(99, "127.0.0.1", 1)

    handler = Resetting()
    start_query(handler, [port, port + 1])
    fake_peer.Send(answer([(port, 1), (port + 1, 2)]))
    assert pump(lambda: len(handler.calls) == 2)
    assert handler.calls == [(1, 1), (2, 2)]


def test_without_a_handler_answers_are_dropped_quietly():
    port = fake_peer.Listen()
    start_query(None, [port])
    fake_peer.Send(answer([(port, 1)]))
    assert pump(lambda: fake_peer.ClientClosed(0))


def test_bad_arguments_raise():
    for call in [lambda: checker.Create(), lambda: checker.AddChannel("1", "127.0.0.1", 1),
                 lambda: checker.AddChannel(1, 2, 3), lambda: checker.AddChannel(1, "127.0.0.1")]:
        try:
            call()
        except TypeError:
            continue
        raise AssertionError("no TypeError")
