"""A TFTP server for tests: it plays one script on loopback and records
every datagram of its client that reaches any of its sockets.

Its sockets, each on a port of its own:
  listen    127.0.0.1, where the read request is sent (the -p port)
  transfer  127.0.0.1, the port real servers answer from after a request
  stray     127.0.0.1, a third port that has no part in the transfer
  far       127.0.0.2, another address altogether
Over IPv6 the first three are on ::1, and there is no far one; as root there is near, on
::2, an address of the server's own network that is no address of this machine.
"""
import collections
import select
import socket
import struct
import threading
import time

# at: time.monotonic() when the datagram was taken from its socket.
Arrival = collections.namedtuple("Arrival", "to data source at")

MAX_DATAGRAM = 65535
# What a client sends of its own accord: read and write requests, acknowledgements.
CLIENT_OPCODES = (1, 2, 4)


def rrq(name, mode=b"octet"):
    return b"\x00\x01" + name + b"\x00" + mode + b"\x00"


def ack(block):
    return struct.pack(">HH", 4, block)


def data(block, payload):
    return struct.pack(">HH", 3, block) + payload


def error(code, message):
    return struct.pack(">HH", 5, code) + message + b"\x00"


# What belrask sends in place of an acknowledgement when it ends a transfer early.
ENDED = error(0, b"transfer ended by the client")


def oack(*options):
    """An option acknowledgement of (name, value) pairs, both bytes."""
    return b"\x00\x06" + b"".join(name + b"\x00" + value + b"\x00" for name, value in options)


def blocks(payload, size=512):
    """The data fields of a file as a server sends them: full blocks of size
    bytes, then a shorter (perhaps empty) last one."""
    return [payload[i:i + size] for i in range(0, len(payload) + 1, size)]


# Linux's IPV6_TRANSPARENT, which Python does not name: a socket may send from an address
# that is not the machine's own. It needs CAP_NET_ADMIN.
IPV6_TRANSPARENT = 75


def near_socket():
    """A socket on ::2, or None where it cannot be had."""
    sock = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    try:
        sock.setsockopt(socket.IPPROTO_IPV6, IPV6_TRANSPARENT, 1)
        sock.bind(("::2", 0))
    except OSError:
        sock.close()
        return None
    return sock


def has_near_ipv6():
    if not has_ipv6_loopback():
        return False
    sock = near_socket()
    if sock is None:
        return False
    sock.close()
    return True


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as sock:
            sock.bind(("::1", 0))
        return True
    except OSError:
        return False


class ScriptedServer:
    def __init__(self, script, family=socket.AF_INET):
        self.sockets = {}
        if family == socket.AF_INET6:
            places = (("listen", "::1"), ("transfer", "::1"), ("stray", "::1"))
        else:
            places = (("listen", "127.0.0.1"), ("transfer", "127.0.0.1"),
                      ("stray", "127.0.0.1"), ("far", "127.0.0.2"))
        for name, address in places:
            sock = socket.socket(family, socket.SOCK_DGRAM)
            sock.bind((address, 0))
            self.sockets[name] = sock
        if family == socket.AF_INET6:
            near = near_socket()
            if near is not None:
                self.sockets["near"] = near
        self.log = []
        # Other programs on this machine may still send to a port that was theirs and
        # is now one of ours: a real server repeating a block, another test's script.
        self.strays = []
        self.client = None
        self.failure = None
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._play, args=(script,), daemon=True)

    @property
    def port(self):
        return self.sockets["listen"].getsockname()[1]

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.finish()

    def _play(self, script):
        try:
            script(self)
        except Exception as e:  # re-raised in the test's thread by finish()
            self.failure = e

    def _record(self, name, timeout):
        """The next datagram of the client to reach socket name within timeout
        seconds, or None; one from elsewhere goes to strays and gives None too. The
        client is whoever sends the first request."""
        ready, _, _ = select.select([self.sockets[name]], [], [], timeout)
        if not ready:
            return None
        payload, source = self.sockets[name].recvfrom(MAX_DATAGRAM)
        arrival = Arrival(name, payload, source, time.monotonic())
        if self.client is None and payload[:2] in (b"\x00\x01", b"\x00\x02"):
            self.client = source
        if source != self.client:
            self.strays.append(arrival)
            return None
        self.log.append(arrival)
        return arrival

    def receive(self, timeout=10.0):
        """The next datagram of the client to reach any socket, or None after
        timeout seconds or once the test has finished."""
        waited = 0.0
        while waited < timeout and not self.stopping.is_set():
            ready, _, _ = select.select(list(self.sockets.values()), [], [], 0.05)
            for name, sock in self.sockets.items():
                if sock in ready:
                    arrival = self._record(name, 0)
                    if arrival is not None:
                        return arrival
            waited += 0.05
        return None

    def send(self, packet, via="transfer"):
        self.sockets[via].sendto(packet, self.client)

    def send_from_port_zero(self, packet):
        """Sends from 127.0.0.1 port 0, where no ordinary socket can send from
        and nothing can be sent to. Needs root, for a raw socket."""
        header = struct.pack(">HHHH", 0, self.client[1], 8 + len(packet), 0)
        with socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_UDP) as raw:
            raw.sendto(header + packet, ("127.0.0.1", 0))

    def idle(self, seconds):
        """Waits, receiving nothing; True when the test finished meanwhile."""
        return self.stopping.wait(seconds)

    def finish(self):
        """Stops the script and records what is still queued: the plugin has
        exited by now, so everything it sent has arrived."""
        self.stopping.set()
        self.thread.join(15)
        if self.thread.is_alive():
            raise AssertionError("the server script did not stop")
        for name, sock in self.sockets.items():
            while select.select([sock], [], [], 0)[0]:
                self._record(name, 0)
        for sock in self.sockets.values():
            sock.close()
        if self.failure:
            raise self.failure

    def arrivals(self):
        """What the client sent, as (socket, bytes) pairs. A stray from the client's
        address that only a client sends is the client sending from a second port."""
        sources = {a.source for a in self.log} | {
            a.source for a in self.strays
            if self.client and a.source[0] == self.client[0] and len(a.data) >= 2
            and a.data[0] == 0 and a.data[1] in CLIENT_OPCODES}
        if len(sources) > 1:
            raise AssertionError(f"datagrams from several sources: {sources}")
        return [(a.to, a.data) for a in self.log]


# Scripts: each takes the server and plays one case.

def silent(server):
    server.receive()


def serve(payload, via="transfer", gap=0.0, size=512, first=None):
    """Answers a request with the file, one block of size bytes per acknowledgement;
    with first (an option acknowledgement) before block 1, once it is acknowledged."""
    def script(server):
        if server.receive() is None:
            return
        if first is not None:
            server.send(first, via)
            if server.receive() is None:
                return
        for number, block in enumerate(blocks(payload, size), 1):
            if gap and server.idle(gap):
                return
            server.send(data(number & 0xFFFF, block), via)
            if server.receive() is None:
                return
    return script


def endless(size=512):
    """Full blocks in order, one per acknowledgement, until the test ends."""
    def script(server):
        if server.receive() is None:
            return
        number = 1
        while not server.stopping.is_set():
            server.send(data(number & 0xFFFF, b"e" * size))
            if server.receive() is None:
                return
            number += 1
    return script


def windows(payload, window, size=512, first=None, lose=(), swap=(), shrink=None,
            lose_ack=(), never=None):
    """A server of windows, as RFC 7440 has it: after its option acknowledgement (first,
    by default windowsize only) is acknowledged, it sends the blocks after the last one
    acknowledged, window at a time, and starts over after each acknowledgement. It loses
    each block of lose the first time, sends each block of swap after the one that follows
    it the first time, sends only shrink blocks a window, takes the first acknowledgement
    of each block of lose_ack for lost (and sends that window again), and never sends
    block never. Block numbers stay below 65536."""
    def script(server):
        if server.receive() is None:
            return
        server.send(first if first is not None else oack((b"windowsize", b"%d" % window)))
        if server.receive() is None:
            return
        parts = blocks(payload, size)
        acked = 0
        lost, swapped, acks_lost = set(), set(), set()
        while acked < len(parts):
            order = list(range(acked + 1, min(acked + (shrink or window), len(parts)) + 1))
            for number in swap:
                if number in order[:-1] and number not in swapped:
                    at = order.index(number)
                    order[at], order[at + 1] = order[at + 1], order[at]
                    swapped.add(number)
            for number in order:
                if number == never or (number in lose and number not in lost):
                    lost.add(number)
                    continue
                server.send(data(number, parts[number - 1]))
            arrival = server.receive(timeout=5)
            if arrival is None or arrival.data[:2] != b"\x00\x04":
                return
            number = struct.unpack(">H", arrival.data[2:4])[0]
            if number in lose_ack and number not in acks_lost:
                acks_lost.add(number)
                continue
            acked = number
    return script


def answer(*replies, via="transfer"):
    """Answers the request and each acknowledgement with the next reply."""
    def script(server):
        server.receive()
        for reply in replies:
            server.send(reply, via)
            if server.receive() is None:
                return
    return script
