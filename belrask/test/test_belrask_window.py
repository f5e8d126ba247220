"""belrask's windowed transfers (-W) against the scripted server: the request, the
acknowledgement of the window, the windows and their recoveries, and the strict rules
under a window."""
import hashlib
import time
import unittest

import plugintest
from scripted_server import (ENDED, ScriptedServer, answer, data, error, oack, rrq,
                             serve, windows)
from status_lines import timed
from test_belrask import BELRASK, fetch, ok

PAYLOAD = bytes(range(256)) * 12  # 3072 bytes: six full blocks of 512 and an empty seventh
DIGEST = hashlib.sha256(PAYLOAD).hexdigest()
WHOLE = b"TFTP OK - f retrieved successfully |time=Ts;;;0; size=3072B;;;0;\n"
INVALID_ACK = b"TFTP CRITICAL - server's option acknowledgement is invalid\n"
REFUSED = error(8, b"invalid option acknowledgement")


def windowed(server, *args):
    """Fetches f with a window of 4, the digest and the size: a file that arrives whole
    arrived right."""
    out, status = fetch(server, b"f", "-t", "5", "-W", "4", "-S", DIGEST, "-s", "3072", *args)
    return timed(out)[0], status


def acks(server, asked=b"4"):
    """The blocks the server saw acknowledged, after the request, which must be the one a
    window of asked asks with; anything else shows as it came."""
    arrivals = server.arrivals()
    assert arrivals[0] == ("listen", rrq(b"f") + b"windowsize\x00" + asked + b"\x00"), arrivals[0]
    return [int.from_bytes(d[2:], "big") if d[:2] == b"\x00\x04" and len(d) == 4 else d
            for _, d in arrivals[1:]]


class Windows(unittest.TestCase):

    def test_the_request_asks_for_the_window_after_the_other_options(self):
        for args, carried in [
            (["-W", "16"], b"windowsize\x0016\x00"),
            (["-W", "1"], b"windowsize\x001\x00"),
            (["-W", "65535", "-b", "1468", "-T"],
             b"blksize\x001468\x00tsize\x000\x00windowsize\x0065535\x00"),
            (["-W", "7", "-W", "016"], b"windowsize\x0016\x00"),
        ]:
            with ScriptedServer(serve(b"x")) as server:
                got = fetch(server, b"f", "-t", "5", *args)
            self.assertEqual(got, (ok(b"f"), 0), args)
            self.assertEqual(server.arrivals()[0], ("listen", rrq(b"f") + carried), args)

    def test_a_window_size_out_of_range_is_refused_before_anything_is_sent(self):
        with ScriptedServer(serve(b"x")) as server:
            for text, line in [("0", b"Invalid window size\n"), ("65536", b"Invalid window size\n"),
                               ("-4", b"Invalid window size\n"), ("w", b"Integer conversion error\n")]:
                self.assertEqual(fetch(server, b"f", "-W", text), (line, 3), text)
        self.assertEqual(server.arrivals(), [])

    def test_exact_windows_acknowledge_each_window_and_the_last_block(self):
        for window, expected in [(4, [0, 4, 7]), (2, [0, 2, 4, 6, 7]), (7, [0, 7]),
                                 (1, [0, 1, 2, 3, 4, 5, 6, 7]), (16, [0, 7])]:
            first = oack((b"windowsize", b"%d" % window))
            with ScriptedServer(windows(PAYLOAD, window, first=first)) as server:
                self.assertEqual(windowed(server, "-W", "16"), (WHOLE, 0), window)
            self.assertEqual(acks(server, b"16"), expected, window)

    def test_a_window_adds_no_performance_data(self):
        with ScriptedServer(windows(PAYLOAD, 4)) as server:
            got = fetch(server, b"f", "-t", "5", "-W", "4", "-S", DIGEST)
        self.assertEqual(got, (ok(b"f"), 0))
        self.assertEqual(acks(server), [0, 4, 7])

    def test_a_server_without_windows_is_served_block_by_block(self):
        # It ignores the options, or acknowledges others only: one acknowledgement a block.
        for script, expected in [
            (serve(PAYLOAD), list(range(1, 8))),
            (serve(PAYLOAD, size=1024, first=oack((b"blksize", b"1024"))), [0, 1, 2, 3, 4]),
        ]:
            with ScriptedServer(script) as server:
                self.assertEqual(windowed(server, "-b", "1024"), (WHOLE, 0))
            self.assertEqual([int.from_bytes(d[2:], "big") for _, d in server.arrivals()[1:]],
                             expected)

    def test_recoveries(self):
        for what, script, expected in [
            # Block 2 lost: block 1 acknowledged again, and the window starts over from 2.
            ("a lost block", windows(PAYLOAD, 4, lose=(2,)), [0, 1, 5, 7]),
            # The last block lost: noticed when the window stops short.
            ("a lost last block", windows(PAYLOAD, 4, lose=(7,)), [0, 4, 6, 7]),
            ("a lost first block", windows(PAYLOAD, 4, lose=(1,)), [0, 0, 4, 7]),
            # 1, 3, 2, 4: each block ahead of the next one is a loss until it comes.
            ("reordered blocks", windows(PAYLOAD, 4, swap=(2,)), [0, 1, 2, 5, 6, 7]),
            # Two blocks a window: each window stops short.
            ("a window the server shrinks", windows(PAYLOAD, 4, shrink=2), [0, 2, 4, 6, 7]),
            # The server missed the acknowledgement of 4 and sends 1 to 4 again.
            ("duplicates", windows(PAYLOAD, 4, lose_ack=(4,)), [0, 4, 4, 7]),
        ]:
            with ScriptedServer(script) as server:
                began = time.monotonic()
                got = windowed(server)
                took = time.monotonic() - began
            self.assertEqual(got, (WHOLE, 0), what)
            self.assertEqual(acks(server), expected, what)
            # Each stop is noticed long before -t (5 s) would end the wait.
            self.assertLess(took, 4, what)

    def test_recoveries_are_bounded(self):
        # Block 5 never comes: its loss is seen, then eight windows stop short.
        with ScriptedServer(windows(PAYLOAD, 4, never=5)) as server:
            got = windowed(server)
        self.assertEqual(got, (b"TFTP CRITICAL - f: block 5 not received after 8 "
                               b"acknowledgements of block 4\n", 2))
        self.assertEqual(acks(server), [0, 4] + [4] * 8 + [ENDED])

    def test_an_invalid_window_is_refused_with_error_8(self):
        for value in (b"5", b"0", b"", b"4x", b"+4", b"18446744073709551620"):
            with ScriptedServer(answer(oack((b"windowsize", value)))) as server:
                got = fetch(server, b"f", "-t", "5", "-W", "4")
            self.assertEqual(got, (INVALID_ACK, 2), value)
            self.assertEqual(acks(server), [REFUSED], value)
        # Twice, or asked for by no -W.
        for args, reply in [(["-W", "4"], oack((b"windowsize", b"4"), (b"windowsize", b"4"))),
                            (["-b", "1468"], oack((b"windowsize", b"4")))]:
            with ScriptedServer(answer(reply)) as server:
                got = fetch(server, b"f", "-t", "5", *args)
            self.assertEqual(got, (INVALID_ACK, 2), args)
            self.assertEqual(server.arrivals()[1:], [("transfer", REFUSED)], args)

    def test_the_strict_rules_hold_under_a_window(self):
        big = b"b" * 5000  # nine full blocks and one of 392 bytes
        for what, script, args, line, expected in [
            ("a size past -s", windows(big, 4), ["-s", "1000"],
             b"TFTP CRITICAL - f is more than 1000 bytes, expected 1000\n", [0, ENDED]),
            # Block 1 of 4 alone: the window stops short, and block 6 answers its acknowledgement.
            ("a block far ahead", answer(oack((b"windowsize", b"4")), data(1, b"x" * 512),
                                         data(6, b"")), [],
             b"TFTP CRITICAL - f: block 6 arrived, block 2 expected\n", [0, 1, ENDED]),
            ("a block too long", answer(oack((b"windowsize", b"4")), data(1, b"x" * 513)), [],
             b"TFTP CRITICAL - f: block 1 is longer than the block size\n", [0, ENDED]),
            ("the content", windows(big, 4), ["-S", "0" * 64],
             b"TFTP CRITICAL - f content does not match the digest\n", [0, 4, 8, 10]),
            # The window stops short once, and -c ends the wait after it.
            ("the critical time", answer(oack((b"windowsize", b"4"))), ["-c", "1.5"],
             b"TFTP CRITICAL - f not retrieved within 1.5 s\n", [0, 0, ENDED]),
            ("an error in a window", answer(oack((b"windowsize", b"4")), error(1, b"gone")), [],
             b"TFTP WARNING - server answered with ERROR 1: gone\n", [0]),
            ("the opcode's two bytes", answer(oack((b"windowsize", b"4")),
                                              b"\x01\x03\x00\x01" + b"x" * 3), [],
             b"TFTP WARNING - server answered with ERROR 1: xxx\n", [0]),
        ]:
            with ScriptedServer(script) as server:
                got = fetch(server, b"f", "-t", "5", "-W", "4", *args)
            self.assertEqual(got, (line, line.startswith(b"TFTP WARNING") and 1 or 2), what)
            self.assertEqual(acks(server), expected, what)

    def test_a_silent_server_is_a_timeout_after_t_with_one_acknowledgement_again(self):
        # After the acknowledgement of the window nothing comes: block 0 is acknowledged
        # once more, and the wait ends at -t.
        with ScriptedServer(answer(oack((b"windowsize", b"4")))) as server:
            began = time.monotonic()
            got = fetch(server, b"f", "-t", "1", "-W", "4")
            took = time.monotonic() - began
        self.assertEqual(got, (b"TFTP CRITICAL - Timeout occurred\n", 2))
        self.assertEqual(acks(server), [0, 0])
        self.assertGreaterEqual(took, 1)


class WindowMemcheck(plugintest.MemcheckTest):

    def test_a_windowed_transfer_with_recoveries(self):
        for script in (windows(PAYLOAD, 4), windows(PAYLOAD, 4, lose=(2,), lose_ack=(7,))):
            with ScriptedServer(script) as server:
                run = self.memcheck([BELRASK, "-H", "127.0.0.1", "-p", str(server.port), "-f",
                                     "f", "-t", "5", "-W", "4", "-S", DIGEST, "-s", "3072"])
            self.assertEqual((timed(run.stdout)[0], run.status), (WHOLE, 0), run.stderr)


if __name__ == "__main__":
    plugintest.main()
