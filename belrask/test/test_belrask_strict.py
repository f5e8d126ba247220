"""belrask's strict transfers against the scripted server: the options of the read
request and the server's option acknowledgement (-b, -T), the block rule, the early ends,
the digest (-S), the order of the checks, and IPv6."""
import hashlib
import os
import shutil
import socket
import tempfile
import time
import unittest

import plugintest
from scripted_server import (ENDED, ScriptedServer, ack, answer, blocks, data, endless, error,
                             has_ipv6_loopback, has_near_ipv6, oack, rrq, serve, silent)
from status_lines import timed
from test_belrask import BELRASK, fetch, ok, run, warning

FULL = b"f" * 512
PAYLOAD = bytes(range(256)) * 12  # 3072 bytes: two full blocks of 1468 and 136 bytes
DIGEST = hashlib.sha256(PAYLOAD).hexdigest()
INVALID_ACK = b"TFTP CRITICAL - server's option acknowledgement is invalid\n"
REFUSED = error(8, b"invalid option acknowledgement")


def options(blksize=None, tsize=False):
    """What the read request carries after its mode."""
    out = b""
    if blksize is not None:
        out += b"blksize\x00%d\x00" % blksize
    if tsize:
        out += b"tsize\x000\x00"
    return out


def strict(server, *args, name=b"f"):
    return fetch(server, name, "-t", "5", *args)


class Negotiation(unittest.TestCase):

    def test_the_request_carries_the_options_asked_for_in_their_order(self):
        for args, carried in [([], b""), (["-b", "1468"], options(1468)),
                              (["-T"], options(tsize=True)),
                              (["-T", "-b", "8"], options(8, True)),
                              (["-b", "65464", "-T"], options(65464, True)),
                              (["-b", "9", "-b", "01468"], options(1468)),
                              (["-w", "60"], b"")]:
            with ScriptedServer(serve(b"x")) as server:
                got = strict(server, *args)
            self.assertEqual(got[1], 0, args)
            self.assertEqual(server.arrivals()[0], ("listen", rrq(b"f") + carried), args)

    def test_an_acknowledgement_is_answered_with_block_0_and_its_block_size_counts(self):
        for args, ack_options, size in [
            (["-b", "1468"], [(b"blksize", b"1468")], 1468),
            # A smaller block than asked for; names in any case.
            (["-b", "1468", "-T"], [(b"BlkSize", b"1024"), (b"TSIZE", b"%d" % len(PAYLOAD))],
             1024),
            (["-b", "1468", "-T"], [(b"tsize", b"%d" % len(PAYLOAD))], 512),
            (["-b", "1468"], [(b"blksize", b"8")], 8),
        ]:
            with ScriptedServer(serve(PAYLOAD, size=size, first=oack(*ack_options))) as server:
                got = strict(server, *args, "-s", str(len(PAYLOAD)))
            self.assertEqual((timed(got[0])[0], got[1]),
                             (b"TFTP OK - f retrieved successfully |time=Ts;;;0; size=3072B;;;0;"
                              b"\n", 0), ack_options)
            count = len(blocks(PAYLOAD, size))
            self.assertEqual(server.arrivals()[1:],
                             [("transfer", ack(n)) for n in range(count + 1)], ack_options)

    def test_a_server_that_ignores_the_options_is_served_at_512_bytes(self):
        for args in (["-b", "1468"], ["-b", "1468", "-T"], ["-T"]):
            with ScriptedServer(serve(PAYLOAD)) as server:
                got = strict(server, *args)
            self.assertEqual(got, (ok(b"f"), 0), args)
            self.assertEqual(server.arrivals()[1:],
                             [("transfer", ack(n)) for n in range(1, len(blocks(PAYLOAD)) + 1)])
        # At 512 bytes, a longer block is longer than the block size.
        with ScriptedServer(answer(data(1, b"x" * 1468))) as server:
            got = strict(server, "-b", "1468")
        self.assertEqual(got, (b"TFTP CRITICAL - f: block 1 is longer than the block size\n", 2))

    def test_an_acknowledgement_sent_again_is_acknowledged_again(self):
        first = oack((b"blksize", b"1468"))
        replies = [first, first, data(1, b"x" * 1468), data(2, b"")]
        with ScriptedServer(answer(*replies)) as server:
            got = strict(server, "-b", "1468")
        self.assertEqual(got, (ok(b"f"), 0))
        self.assertEqual(server.arrivals()[1:], [("transfer", ack(n)) for n in (0, 0, 1, 2)])

    def test_an_invalid_acknowledgement_is_refused_with_error_8(self):
        for args, reply in [
            # An option not asked for.
            (["-b", "1468"], oack((b"tsize", b"10"))),
            (["-T"], oack((b"blksize", b"512"))),
            (["-b", "1468", "-T"], oack((b"timeout", b"5"))),
            (["-b", "1468"], oack((b"blksize", b"1468"), (b"blksize", b"1468"))),
            (["-b", "1468"], oack((b"", b"1468"))),
            # blksize above the one asked, below 8, or not a number.
            (["-b", "1468"], oack((b"blksize", b"1469"))),
            (["-b", "1468"], oack((b"blksize", b"65464"))),
            (["-b", "1468"], oack((b"blksize", b"7"))),
            (["-b", "1468"], oack((b"blksize", b"0"))),
            (["-b", "1468"], oack((b"blksize", b""))),
            (["-b", "1468"], oack((b"blksize", b"+1000"))),
            (["-b", "1468"], oack((b"blksize", b"1000 "))),
            (["-b", "1468"], oack((b"blksize", b"99999999999999999999999"))),
            # tsize that is not digits, or more than 63 bits of them.
            (["-T"], oack((b"tsize", b""))),
            (["-T"], oack((b"tsize", b"-1"))),
            (["-T"], oack((b"tsize", b"1e3"))),
            (["-T"], oack((b"tsize", b"9223372036854775808"))),
            (["-T"], oack((b"tsize", b"99999999999999999999"))),
            (["-T"], oack((b"tsize", b"18446744073709551626"))),
            # None of the options asked for.
            (["-b", "1468"], oack()),
            (["-b", "1468", "-T"], oack()),
            # A name or value without its zero byte.
            (["-T"], b"\x00\x06tsize\x0010"),
            (["-T"], b"\x00\x06tsize"),
            (["-T"], b"\x00\x06t"),
        ]:
            with ScriptedServer(answer(reply)) as server:
                got = strict(server, *args)
            self.assertEqual(got, (INVALID_ACK, 2), reply)
            self.assertEqual(server.arrivals()[1:], [("transfer", REFUSED)], reply)

    def test_an_acknowledgement_is_only_read_as_one_when_options_were_asked_for(self):
        # Without options it is a reply that is not data, as always; after data too.
        reply = oack((b"blksize", b"1468"))
        for args in ([], ["-w", "60"], ["-s", "10"]):
            with ScriptedServer(answer(reply)) as server:
                got = strict(server, *args)
            self.assertEqual(got, (warning(b"?: ksize"), 1), args)
        with ScriptedServer(answer(oack((b"tsize", b"4096")), data(1, FULL), reply)) as server:
            got = strict(server, "-T")
        self.assertEqual(got, (warning(b"?: ksize"), 1))

    def test_the_opcode_is_both_of_its_bytes(self):
        # Neither 259 nor 262 is data or an option acknowledgement: both are replies that
        # are not data, read as error packets.
        for args, reply, text in [
            (["-w", "60"], b"\x01\x03\x00\x01" + b"x" * 3, b"1: xxx"),
            (["-w", "60"], b"\xff\x03\x00\x02" + FULL, b"2: " + FULL),
            (["-b", "1468"], b"\x01\x06blksize\x001468\x00", b"?: ksize"),
            (["-T"], b"\x01\x06tsize\x003\x00", b"?: ize"),
        ]:
            with ScriptedServer(answer(reply, data(1, b""))) as server:
                got = strict(server, *args)
            self.assertEqual(got, (warning(text), 1), reply)
            self.assertEqual(server.arrivals()[1:], [], reply)

    def test_a_block_size_out_of_range(self):
        with ScriptedServer(silent) as server:
            for text, line in [("7", b"Invalid block size\n"), ("65465", b"Invalid block size\n"),
                               ("0", b"Invalid block size\n"), ("-1468", b"Invalid block size\n"),
                               ("x", b"Integer conversion error\n"),
                               ("", b"Integer conversion error\n")]:
                got = strict(server, "-b", text)
                self.assertEqual(got, (line, 3), text)
                self.assertEqual(run("-b", text, "-h")[1], 3, text)
        self.assertEqual(server.arrivals(), [])

    def test_the_announced_size_of_a_whole_file(self):
        for announced, line in [
            (3072, b"TFTP OK - f retrieved successfully"),
            (3071, b"TFTP CRITICAL - f is 3072 bytes, server announced 3071"),
            (3073, b"TFTP CRITICAL - f is 3072 bytes, server announced 3073"),
            (999999, b"TFTP CRITICAL - f is 3072 bytes, server announced 999999"),
        ]:
            first = oack((b"blksize", b"1468"), (b"tsize", b"%d" % announced))
            with ScriptedServer(serve(PAYLOAD, size=1468, first=first)) as server:
                got = strict(server, "-b", "1468", "-T")
            self.assertEqual(got, (line + b"\n", 0 if b"OK" in line else 2), announced)
            self.assertEqual(server.arrivals()[-1], ("transfer", ack(3)))

    def test_a_full_block_past_the_announced_size_ends_the_transfer(self):
        for announced, acks in [(0, []), (1467, []), (1468, [1]), (2935, [1])]:
            first = oack((b"blksize", b"1468"), (b"tsize", b"%d" % announced))
            with ScriptedServer(serve(PAYLOAD, size=1468, first=first)) as server:
                got = strict(server, "-b", "1468", "-T")
            self.assertEqual(got, (b"TFTP CRITICAL - f is more than %d bytes, server announced "
                                   b"%d\n" % (announced, announced), 2))
            self.assertEqual(server.arrivals()[1:],
                             [("transfer", ack(n)) for n in [0] + acks] + [("transfer", ENDED)])


class BlockRule(unittest.TestCase):

    def test_blocks_out_of_order_end_the_transfer(self):
        for replies, line, acks in [
            # The case that was taken for a whole file.
            ([data(5, FULL), data(2, FULL), data(9999, b"x")], b"block 5 arrived, block 1 expected",
             []),
            ([data(0, FULL)], b"block 0 arrived, block 1 expected", []),
            ([data(1, FULL), data(3, FULL)], b"block 3 arrived, block 2 expected", [1]),
            ([data(1, FULL), data(2, FULL), data(1, FULL)], b"block 1 arrived, block 3 expected",
             [1, 2]),
            ([data(1, FULL), data(9, FULL), data(1, FULL), data(0, b"e")],
             b"block 9 arrived, block 2 expected", [1]),
            ([data(1, FULL), data(2, FULL), data(65535, b"")],
             b"block 65535 arrived, block 3 expected", [1, 2]),
        ]:
            with ScriptedServer(answer(*replies)) as server:
                got = strict(server, "-w", "60")
            self.assertEqual(got, (b"TFTP CRITICAL - f: " + line + b"\n", 2), replies)
            self.assertEqual(server.arrivals()[1:],
                             [("transfer", ack(n)) for n in acks] + [("transfer", ENDED)])

    def test_the_block_before_again_is_acknowledged_again_and_not_counted(self):
        digest = hashlib.sha256(FULL + b"end").hexdigest()
        for replies, acks in [
            ([data(1, FULL), data(1, FULL), data(2, b"end")], (1, 1, 2)),
            ([data(1, FULL), data(1, b"x" * 512), data(1, b"y"), data(2, b"end")], (1, 1, 1, 2)),
        ]:
            with ScriptedServer(answer(*replies)) as server:
                got = strict(server, "-s", "515", "-S", digest)
            self.assertEqual((timed(got[0])[0], got[1]),
                             (b"TFTP OK - f retrieved successfully |time=Ts;;;0; size=515B;;;0;\n",
                              0), replies)
            self.assertEqual(server.arrivals()[1:], [("transfer", ack(n)) for n in acks])

    def test_block_numbers_wrap_from_65535_to_0(self):
        # 65537 full blocks of 8 bytes, then a short one: numbers 1 to 65535, 0, 1, 2.
        payload = b"w" * (8 * 65537 + 3)
        first = oack((b"blksize", b"8"))
        with ScriptedServer(serve(payload, size=8, first=first)) as server:
            got = run("-H", "127.0.0.1", "-p", str(server.port), "-f", "f", "-t", "20", "-b", "8",
                      "-s", str(len(payload)), limit=120)
        self.assertEqual((timed(got[0])[0], got[1]),
                         (b"TFTP OK - f retrieved successfully |time=Ts;;;0; size=524299B;;;0;\n",
                          0))
        self.assertEqual([a for _, a in server.arrivals()[-4:]], [ack(n) for n in (65535, 0, 1, 2)])

    def test_a_block_longer_than_the_block_size(self):
        for args, block, line in [
            (["-w", "60"], data(1, b"o" * 513), b"block 1"),
            # The size a strict transfer's receive is not cut at: 60,000 bytes.
            (["-w", "60"], data(1, b"o" * 60000), b"block 1"),
            (["-b", "1468"], data(1, b"o" * 1469), b"block 1"),
        ]:
            first = [oack((b"blksize", b"1468"))] if "-b" in args else []
            with ScriptedServer(answer(*first, block)) as server:
                got = strict(server, *args)
            self.assertEqual(got, (b"TFTP CRITICAL - f: " + line +
                                   b" is longer than the block size\n", 2), args)
            self.assertEqual(server.arrivals()[-1], ("transfer", ENDED))
        # Only in a strict transfer: otherwise the receive cuts it to a full block.
        with ScriptedServer(answer(data(1, b"o" * 60000), data(2, b""))) as server:
            self.assertEqual(strict(server), (ok(b"f"), 0))

    def test_every_new_line_shows_the_file_name_masked(self):
        for args, reply, line in [
            (["-w", "60"], data(2, b""), b"a?b: block 2 arrived, block 1 expected"),
            (["-w", "60"], data(1, b"o" * 600), b"a?b: block 1 is longer than the block size"),
            (["-s", "1"], data(1, FULL), b"a?b is more than 1 bytes, expected 1"),
            (["-S", "0" * 64], data(1, b""), b"a?b content does not match the digest"),
            (["-c", "0"], data(1, b""), b"a?b not retrieved within 0 s"),
        ]:
            with ScriptedServer(answer(reply)) as server:
                got = strict(server, *args, name=b"a|b")
            self.assertEqual(got, (b"TFTP CRITICAL - " + line + b"\n", 2), args)


class EarlyEnds(unittest.TestCase):

    def test_a_full_block_past_the_expected_size_ends_the_transfer(self):
        for size, acks in [(0, 0), (511, 0), (512, 1), (1023, 1)]:
            with ScriptedServer(serve(b"x" * 2000)) as server:
                got = strict(server, "-s", str(size))
            self.assertEqual(got, (b"TFTP CRITICAL - f is more than %d bytes, expected %d\n"
                                   % (size, size), 2))
            self.assertEqual(server.arrivals(), [("listen", rrq(b"f"))] +
                             [("transfer", ack(n)) for n in range(1, acks + 1)] +
                             [("transfer", ENDED)])

    def test_the_expected_size_comes_before_the_announced_one(self):
        first = oack((b"tsize", b"100"))
        with ScriptedServer(serve(b"x" * 2000, first=first)) as server:
            got = strict(server, "-T", "-s", "200")
        self.assertEqual(got, (b"TFTP CRITICAL - f is more than 200 bytes, expected 200\n", 2))

    def test_an_endless_server_is_left(self):
        # It sends full blocks in order without end.
        for args, line in [(["-c", "1"], b"f not retrieved within 1 s"),
                           (["-w", "0.5", "-c", "1.5"], b"f not retrieved within 1.5 s"),
                           (["-s", "100000"], b"f is more than 100000 bytes, expected 100000"),
                           (["-b", "1468", "-s", "1000000"],
                            b"f is more than 1000000 bytes, expected 1000000")]:
            with ScriptedServer(endless()) as server:
                got = run("-H", "127.0.0.1", "-p", str(server.port), "-f", "f", "-t", "5", *args,
                          limit=20)
            self.assertEqual(got, (b"TFTP CRITICAL - " + line + b"\n", 2), args)
            arrivals = server.arrivals()
            self.assertEqual(arrivals[-1], ("transfer", ENDED))
            self.assertGreater(len(arrivals), 100, args)

    def test_the_critical_time_bounds_every_wait(self):
        # Before the first reply nothing is sent to end it; after it, ERROR 0.
        for script, after_request in [(silent, []),
                                      (answer(data(1, FULL)), [("transfer", ack(1)),
                                                               ("transfer", ENDED)])]:
            with ScriptedServer(script) as server:
                began = time.monotonic()
                got = fetch(server, b"f", "-t", "30", "-c", "0.5")
                took = time.monotonic() - began
            self.assertEqual(got, (b"TFTP CRITICAL - f not retrieved within 0.5 s\n", 2))
            self.assertGreaterEqual(took, 0.5)
            # Well before the time limit of 30 s would have ended it.
            self.assertLess(took, 20)
            self.assertEqual(server.arrivals(), [("listen", rrq(b"f"))] + after_request)

    def test_a_critical_time_above_the_time_limit_leaves_the_timeout(self):
        with ScriptedServer(answer(data(1, FULL))) as server:
            got = fetch(server, b"f", "-t", "1", "-c", "60")
        self.assertEqual(got, (b"TFTP CRITICAL - Timeout occurred\n", 2))
        self.assertEqual(server.arrivals()[1:], [("transfer", ack(1))])


class Digest(unittest.TestCase):

    def test_the_content_must_have_the_digest(self):
        for payload, digest, line in [
            (PAYLOAD, DIGEST, ok(b"f")),
            (PAYLOAD, DIGEST.upper(), ok(b"f")),
            (b"", hashlib.sha256(b"").hexdigest(), ok(b"f")),
            (b"z" * 512, hashlib.sha256(b"z" * 512).hexdigest(), ok(b"f")),
            (PAYLOAD[:-1], DIGEST, b"TFTP CRITICAL - f content does not match the digest\n"),
            (PAYLOAD, hashlib.sha256(PAYLOAD[:-1]).hexdigest(),
             b"TFTP CRITICAL - f content does not match the digest\n"),
        ]:
            with ScriptedServer(serve(payload)) as server:
                got = strict(server, "-S", digest)
            self.assertEqual(got, (line, 0 if line.startswith(b"TFTP OK") else 2), payload[:8])
            self.assertEqual(server.arrivals()[1:],
                             [("transfer", ack(n)) for n in range(1, len(blocks(payload)) + 1)])

    def test_a_digest_that_is_not_64_hexadecimal_digits(self):
        with ScriptedServer(silent) as server:
            for text in ("", DIGEST[:-1], DIGEST + "0", DIGEST + "00", DIGEST[:-1] + "g", " " + DIGEST[1:],
                         DIGEST[:-1] + "\n", "0x" + DIGEST[2:], "-" * 64):
                self.assertEqual(strict(server, "-S", text), (b"Invalid digest\n", 3), text)
            self.assertEqual(run("-S", "x", "-V"), (b"Invalid digest\n", 3))
        self.assertEqual(server.arrivals(), [])


class Order(unittest.TestCase):
    """For a whole transfer: size, announced size, digest, then -c, -w, OK."""

    def test_the_first_fault_in_order_is_reported(self):
        wrong = "0" * 64
        perf = b" |time=Ts;%s;%s;0; size=3072B;;;0;\n"
        for announced, args, line in [
            (b"3000", ["-s", "3071", "-S", wrong, "-w", "0"],
             b"TFTP CRITICAL - f is 3072 bytes, expected 3071" + perf % (b"0.000", b"")),
            (b"3000", ["-s", "3072", "-S", wrong, "-w", "0"],
             b"TFTP CRITICAL - f is 3072 bytes, server announced 3000" + perf % (b"0.000", b"")),
            (b"3072", ["-s", "3072", "-S", wrong, "-w", "0"],
             b"TFTP CRITICAL - f content does not match the digest" + perf % (b"0.000", b"")),
            (b"3072", ["-S", DIGEST, "-w", "0", "-c", "60"],
             b"TFTP WARNING - f retrieved in T s" + perf % (b"0.000", b"60.000")),
            (b"3072", ["-S", DIGEST, "-w", "60"],
             b"TFTP OK - f retrieved successfully" + perf % (b"60.000", b"")),
            # Without -w, -c and -s, no performance data.
            (b"3000", ["-S", wrong], b"TFTP CRITICAL - f is 3072 bytes, server announced 3000\n"),
            (b"3072", ["-S", wrong], b"TFTP CRITICAL - f content does not match the digest\n"),
        ]:
            first = oack((b"blksize", b"1468"), (b"tsize", announced))
            with ScriptedServer(serve(PAYLOAD, size=1468, first=first)) as server:
                out, status = strict(server, "-b", "1468", "-T", *args)
            self.assertEqual(timed(out)[0], line, args)
            self.assertEqual(status, {b"C": 2, b"W": 1, b"O": 0}[line[5:6]])


@unittest.skipUnless(has_ipv6_loopback(), "no IPv6 loopback (::1) on this machine")
class IPv6(unittest.TestCase):

    def fetch6(self, script, host, *args):
        with ScriptedServer(script, socket.AF_INET6) as server:
            got = run("-H", host, "-p", str(server.port), "-f", "f", "-t", "5", *args)
        return got, server.arrivals()

    def test_an_ipv6_literal_is_used_as_one(self):
        payload = b"6" * 1100
        for host, args in [("::1", []), ("0:0:0:0:0:0:0:1", []), ("::1", ["-6"]),
                           # A scoped literal; the scope of ::1 is no name but a number.
                           ("::1%1", []), ("::1", ["-b", "1468", "-T", "-S",
                                                    hashlib.sha256(payload).hexdigest()])]:
            got, arrivals = self.fetch6(serve(payload), host, *args)
            self.assertEqual(got, (ok(b"f"), 0), host)
            self.assertEqual(arrivals, [("listen", rrq(b"f") + options(
                1468 if "-b" in args else None, "-T" in args))] +
                [("transfer", ack(n)) for n in (1, 2, 3)], host)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("mount"),
                         "needs root, unshare and mount (util-linux, mount) for a hosts file of "
                         "its own")
    def test_a_name_resolves_to_ipv4_and_with_6_to_ipv6(self):
        # belrask runs in a mount namespace of its own with this hosts file over the
        # system's: "both" has an address of each family, "six" and "far" only an IPv6
        # one (glibc gives a name of ::1 alone 127.0.0.1 when asked for IPv4; far's
        # documentation address is never sent to).
        made = not os.path.lexists("/etc/hosts")
        if made:
            # A minimal root may have none; an empty one resolves as a missing one does.
            open("/etc/hosts", "x").close()
        try:
            with tempfile.NamedTemporaryFile("w", suffix=".hosts") as hosts:
                hosts.write("127.0.0.1 both\n::1 both six\n2001:db8::1 far\n")
                hosts.flush()
                self.resolve_with(hosts.name)
        finally:
            if made:
                os.unlink("/etc/hosts")

    def resolve_with(self, hosts):
        # In a chroot whose / is no mount point the bind on /etc/hosts is not the
        # namespace's own: it is undone as soon as belrask has run.
        namespace = plugintest.mount_namespace(
            'mount --bind "$1" /etc/hosts || exit 125; shift; "$@"; status=$?; '
            'umount /etc/hosts; exit $status')
        for name, args, family, line in [
            ("both", [], socket.AF_INET, ok(b"f")),
            ("both", ["-4"], socket.AF_INET, ok(b"f")),
            ("both", ["-6"], socket.AF_INET6, ok(b"f")),
            ("six", ["-6"], socket.AF_INET6, ok(b"f")),
            ("far", [], socket.AF_INET6, b"Client could not get host address information\n"),
            ("far", ["-4"], socket.AF_INET6, b"Client could not get host address information\n"),
        ]:
            with ScriptedServer(serve(b"x"), family) as server:
                done = plugintest.run([*namespace, hosts, BELRASK, *args, "-H",
                                       name, "-p", str(server.port), "-f", "f", "-t", "5"])
            self.assertEqual(done.stdout, line, (name, args, done.stderr))
            self.assertEqual(len(server.arrivals()), 2 if line == ok(b"f") else 0)

    def test_4_refuses_an_ipv6_literal(self):
        got, arrivals = self.fetch6(serve(b"x"), "::1", "-4")
        self.assertEqual(got, (b"Client could not get host address information\n", 3))
        self.assertEqual(arrivals, [])
        # An IPv4-mapped one too, though the resolver would take it for 127.0.0.1.
        for host in ("::ffff:127.0.0.1", "::FFFF:7f00:1"):
            with ScriptedServer(serve(b"x")) as server:
                got = run("-4", "-H", host, "-p", str(server.port), "-f", "f", "-t", "5")
            self.assertEqual(got, (b"Client could not get host address information\n", 3), host)
            self.assertEqual(server.arrivals(), [], host)

    @unittest.skipUnless(has_near_ipv6(), "needs root, to send from ::2 beside ::1")
    def test_another_address_of_the_servers_network_is_a_stranger(self):
        def script(server):
            server.receive()
            server.send(data(1, b"n" * 512), via="near")
            server.send(error(1, b"near"), via="near")
            server.idle(0.2)
            server.send(data(1, FULL))
            server.receive()
            server.send(data(2, b"near"), via="near")
            server.idle(0.2)
            server.send(data(2, b""))
            server.receive()
        got, arrivals = self.fetch6(script, "::1", "-s", "512")
        self.assertEqual((timed(got[0])[0], got[1]),
                         (b"TFTP OK - f retrieved successfully |time=Ts;;;0; size=512B;;;0;\n", 0))
        self.assertEqual(arrivals[1:], [("transfer", ack(1)), ("transfer", ack(2))])

    def test_the_transfer_id_rule_and_the_texts_are_the_same(self):
        def script(server):
            server.receive()
            server.send(data(1, FULL))
            server.receive()
            server.send(data(2, b"stray"), via="stray")
            server.send(error(1, b"forged"), via="listen")
            server.send(data(2, b""))
            server.receive()
        got, arrivals = self.fetch6(script, "::1")
        self.assertEqual(got, (ok(b"f"), 0))
        self.assertEqual(arrivals[1:], [("transfer", ack(1)), ("transfer", ack(2))])
        got, arrivals = self.fetch6(answer(error(1, b"File not found")), "::1")
        self.assertEqual(got, (warning(b"1: File not found"), 1))
        got, arrivals = self.fetch6(silent, "::1", "-t", "1")
        self.assertEqual(got, (b"TFTP CRITICAL - Timeout occurred\n", 2))
        got, arrivals = self.fetch6(answer(data(3, b"")), "::1", "-w", "9")
        self.assertEqual(got, (b"TFTP CRITICAL - f: block 3 arrived, block 1 expected\n", 2))
        self.assertEqual(arrivals[-1], ("transfer", ENDED))


if __name__ == "__main__":
    plugintest.main()
