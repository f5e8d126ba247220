"""belrask against a randomised TFTP server.

Each seed plays one run: the server answers the request and every acknowledgement with
random datagrams (lengths 0 to 600, any opcode, block numbers, from the listening port, a
new port, a third port or another address, duplicates, delays below and above the time
limit), bounded in datagrams and time. Every run must end within its bound with one status
line of a known form, and with the line, status and acknowledgements that the reply rules
give for what was sent.

The 200 seeds come in shards of 25 (classes Shard0 to Shard7), which run side by side; one
seed runs alone with: test_belrask_hostile.py -k seed_017
"""
import random
import re
import select
import struct
import subprocess
import time
import unittest

import plugintest
from scripted_server import ScriptedServer, ack, rrq

BELRASK = plugintest.program("belrask")
SHARDS = 8  # as many as belrask/test/CMakeLists.txt registers
SEEDS_PER_SHARD = 25

LIMIT = 1  # the -t of every run, in seconds
MAX_PACKETS = 16  # the most datagrams the server sends in one run
SHORT_DELAY = 0.4  # a delay below the limit is at most this
LONG_DELAY = (1.4, 1.7)  # and one above it lies in this span
# Arrivals this near the plugin's deadline may fall either side of it: the plugin's
# clock starts when it sends, ours when we receive.
MARGIN = 0.2
WAIT_SLACK = 0.5  # a wait may outlast the limit by this much (scheduling, exit)
RUN_SLACK = 5.0  # the start and end of the process
NAME = b"hostile.bin"
SOURCES = ("listen", "transfer", "stray", "far")
RECEIVE_BUFFER = 516

OK = b"TFTP OK - " + NAME + b" retrieved successfully\n"
TIMEOUT = b"TFTP CRITICAL - Timeout occurred\n"
CRITICAL_LINES = {TIMEOUT, b"TFTP CRITICAL - Socket error while sending ACK\n"}
UNKNOWN_LINES = {b"Client could not get host address information\n",
                 b"Couldn't create socket\n", b"Error setting socket timeout\n"}
WARNING = re.compile(rb"\ATFTP WARNING - server answered with ERROR ([\x20-\x7b\x7d\x7e]*)\n\Z")


def random_packet(rng, block):
    choice = rng.random()
    if choice < 0.75:
        opcode = b"\x00\x03"
    elif choice < 0.87:
        opcode = b"\x00\x05"
    else:
        opcode = bytes([rng.randrange(256), rng.randrange(256)])
    number = block if rng.random() < 0.6 else rng.randrange(65536)
    if opcode == b"\x00\x03" and rng.random() < 0.7:
        length = 516
    else:
        length = rng.choice([rng.randint(0, 600), rng.randint(0, 600), rng.randint(0, 3),
                             rng.randint(4, 515), 4, 515, 517, 600])
    body = bytes(rng.randrange(256) for _ in range(max(0, length - 4)))
    return (opcode + struct.pack(">H", number) + body)[:length]


def random_delay(rng):
    choice = rng.random()
    if choice < 0.65:
        return 0.0
    if choice < 0.94:
        return rng.uniform(0.01, SHORT_DELAY)
    return rng.uniform(*LONG_DELAY)


def replies(rng, to, block, budget):
    """(delay, socket, datagram) of the answers to one datagram of the plugin that came
    to the socket to: mostly from the socket the plugin sends to, if that is known."""
    count = rng.choices([0, 1, 2, 3], weights=[0.5, 7, 1.5, 0.5])[0]
    favoured = "transfer" if to == "listen" else to
    weights = [6 if name == favoured else 1.5 for name in SOURCES]
    chosen = []
    for _ in range(min(count, budget)):
        if chosen and rng.random() < 0.4:
            packet = chosen[-1][2]
        else:
            packet = random_packet(rng, block)
        via = rng.choices(SOURCES, weights=weights)[0]
        chosen.append((random_delay(rng), via, packet))
    return chosen


def hostile(seed, sent):
    """The server's script; sent gets (time, socket, datagram) of each datagram sent."""
    rng = random.Random(seed)

    def script(server):
        budget = max(rng.randint(1, MAX_PACKETS), rng.randint(1, MAX_PACKETS))
        pending = []  # (due, order, socket, datagram)
        order = 0
        block = 1
        end = time.monotonic() + (MAX_PACKETS + 2) * (LIMIT + LONG_DELAY[1])
        sockets = {sock: name for name, sock in server.sockets.items()}
        while not server.stopping.is_set() and time.monotonic() < end:
            now = time.monotonic()
            if pending and pending[0][0] <= now:
                _, _, via, packet = pending.pop(0)
                at = time.monotonic()
                try:
                    server.send(packet, via)
                except OSError:
                    continue
                sent.append((at, via, packet))
                continue
            wait = min(0.05, pending[0][0] - now) if pending else 0.05
            ready, _, _ = select.select(list(sockets), [], [], max(wait, 0))
            for sock in ready:
                arrival = server._record(sockets[sock], 0)
                if arrival is None:
                    continue
                if arrival.data[:2] == b"\x00\x04" and len(arrival.data) == 4:
                    block = (struct.unpack(">H", arrival.data[2:])[0] + 1) & 0xFFFF
                for delay, via, packet in replies(rng, arrival.to, block, budget):
                    budget -= 1
                    pending.append((arrival.at + delay, order, via, packet))
                    order += 1
                pending.sort()

    return script


def shown(byte):
    return b"?" if byte < 0x20 or byte > 0x7E or byte == ord("|") else bytes([byte])


def judge(datagram):
    """(line, status, block): block is None unless the datagram is data; line is None
    for a full block, which asks for more."""
    datagram = datagram[:RECEIVE_BUFFER]
    if len(datagram) < 4:
        return TIMEOUT, 2, None
    if datagram[1] != 3:
        text = shown((ord("0") + datagram[3]) & 0xFF) + b": "
        for byte in datagram[4:]:
            if byte == 0:
                break
            text += shown(byte)
        return b"TFTP WARNING - server answered with ERROR " + text + b"\n", 1, None
    block = datagram[2] << 8 | datagram[3]
    if len(datagram) - 4 >= 512:
        return None, None, block
    return OK, 0, block


def outcomes(sent, client_times):
    """Every (line, status, acknowledgements) the plugin may end with, given what was
    sent when; more than one only when a datagram came near a deadline."""
    found = set()

    def follow(i, wait_start, transfer, acks):
        while i < len(sent):
            at, via, packet = sent[i]
            i += 1
            late = at - wait_start - LIMIT
            if late > MARGIN:
                break
            if via == "far" or (transfer is not None and via != transfer):
                continue
            if late > -MARGIN:
                found.add((TIMEOUT, 2, acks))
            transfer = transfer or via
            line, status, block = judge(packet)
            if block is not None:
                acks = acks + ((transfer, ack(block)),)
            if line is not None:
                found.add((line, status, acks))
                return
            # The next wait starts when the plugin sends the acknowledgement.
            if len(acks) < len(client_times):
                wait_start = client_times[len(acks)]
            else:
                wait_start = max(at, wait_start)
        found.add((TIMEOUT, 2, acks))

    follow(0, client_times[0], None, ())
    return found


class HostileServer(unittest.TestCase):
    """The check of one seed; the shards below hold the tests."""

    def play(self, seed):
        sent = []
        with ScriptedServer(hostile(seed, sent)) as server:
            start = time.monotonic()
            done = plugintest.run(
                [BELRASK, "-H", "127.0.0.1", "-p", str(server.port), "-f", NAME, "-t",
                 str(LIMIT)], timeout=(MAX_PACKETS + 1) * LIMIT + RUN_SLACK)
            end = time.monotonic()
        return done, start, end, server.log, server.arrivals(), sent

    def check(self, seed):
        what = "seed %d (rerun: test_belrask_hostile.py -k seed_%03d)" % (seed, seed)
        try:
            done, start, end, log, arrivals, sent = self.play(seed)
        except subprocess.TimeoutExpired:
            self.fail("%s: the run did not end within its bound" % what)
        line, status = done.stdout, done.status
        what += " sent %r stderr %r" % (sent, done.stderr[-1000:])

        self.assertEqual(line.count(b"\n"), 1, what)
        self.assertTrue(line.endswith(b"\n"), what)
        self.assertIn(status, (0, 1, 2, 3), what)
        known = {0: lambda: line == OK, 1: lambda: WARNING.match(line) is not None,
                 2: lambda: line in CRITICAL_LINES, 3: lambda: line in UNKNOWN_LINES}
        self.assertTrue(known[status](), "%s: unknown line %r, status %d" % (what, line, status))

        # Each wait ends within the limit of its start; the run within as many waits.
        self.assertEqual(arrivals[0], ("listen", rrq(NAME)), what)
        client_times = [min(a.at, end) for a in log]
        events = [start] + client_times + [end]
        for before, after in zip(events[1:], events[2:]):
            self.assertLessEqual(after - before, LIMIT + WAIT_SLACK, what)
        self.assertLessEqual(end - start, (len(sent) + 1) * LIMIT + RUN_SLACK, what)

        got = (line, status, tuple(arrivals[1:]))
        self.assertIn(got, outcomes(sent, client_times), what)


def seed_test(seed):
    return lambda self: self.check(seed)


for shard in range(SHARDS):
    first = shard * SEEDS_PER_SHARD
    globals()["Shard%d" % shard] = type("Shard%d" % shard, (HostileServer,), {
        "test_seed_%03d" % seed: seed_test(seed) for seed in range(first, first + SEEDS_PER_SHARD)})


if __name__ == "__main__":
    plugintest.main()
