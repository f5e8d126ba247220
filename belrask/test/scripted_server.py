"""A TFTP server for tests: it plays one script on loopback and records
every datagram that reaches any of its sockets.

Its sockets, each on a port of its own:
  listen    127.0.0.1, where the read request is sent (the -p port)
  transfer  127.0.0.1, the port real servers answer from after a request
  stray     127.0.0.1, a third port that has no part in the transfer
  far       127.0.0.2, another address altogether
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


def rrq(name, mode=b"octet"):
    return b"\x00\x01" + name + b"\x00" + mode + b"\x00"


def ack(block):
    return struct.pack(">HH", 4, block)


def data(block, payload):
    return struct.pack(">HH", 3, block) + payload


def error(code, message):
    return struct.pack(">HH", 5, code) + message + b"\x00"


def blocks(payload):
    """The data fields of a file as a server sends them: full blocks of 512
    bytes, then a shorter (perhaps empty) last one."""
    return [payload[i:i + 512] for i in range(0, len(payload) + 1, 512)]


class ScriptedServer:
    def __init__(self, script):
        self.sockets = {}
        for name, address in (("listen", "127.0.0.1"), ("transfer", "127.0.0.1"),
                              ("stray", "127.0.0.1"), ("far", "127.0.0.2")):
            sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sock.bind((address, 0))
            self.sockets[name] = sock
        self.log = []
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
        ready, _, _ = select.select([self.sockets[name]], [], [], timeout)
        if not ready:
            return None
        payload, source = self.sockets[name].recvfrom(MAX_DATAGRAM)
        arrival = Arrival(name, payload, source, time.monotonic())
        self.log.append(arrival)
        if self.client is None:
            self.client = source
        return arrival

    def receive(self, timeout=10.0):
        """The next datagram to reach any socket, or None after timeout
        seconds or once the test has finished."""
        waited = 0.0
        while waited < timeout and not self.stopping.is_set():
            ready, _, _ = select.select(list(self.sockets.values()), [], [], 0.05)
            for name, sock in self.sockets.items():
                if sock in ready:
                    return self._record(name, 0)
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
        for name in self.sockets:
            while self._record(name, 0):
                pass
        for sock in self.sockets.values():
            sock.close()
        if self.failure:
            raise self.failure

    def arrivals(self):
        """What arrived, as (socket, bytes) pairs; all of it must come from
        one client port."""
        sources = {a.source for a in self.log}
        if len(sources) > 1:
            raise AssertionError(f"datagrams from several sources: {sources}")
        return [(a.to, a.data) for a in self.log]


# Scripts: each takes the server and plays one case.

def silent(server):
    server.receive()


def serve(payload, via="transfer", gap=0.0):
    """Answers a request with the file, one block per acknowledgement."""
    def script(server):
        server.receive()
        for number, block in enumerate(blocks(payload), 1):
            if gap and server.idle(gap):
                return
            server.send(data(number, block), via)
            if server.receive() is None:
                return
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
