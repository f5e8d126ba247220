"""belrask run as a monitoring host runs it, against a scripted TFTP server."""
import hashlib
import os
import signal
import socket
import sys
import threading
import time
import unittest

import plugintest
from scripted_server import (ENDED, ScriptedServer, ack, answer, blocks, data, error, oack,
                             rrq, serve, silent)
from status_lines import timed

BELRASK = plugintest.program("belrask")

HELP = (b"belrask v1.0\n"
        b"\n"
        b"Checks if a remote TFTP server is working by retrieving a file from it.\n"
        b"\n"
        b"Usage: \n"
        b"belrask [-hV] | -H HOSTNAME -f FILENAME [-t TIMEOUT -p PORT -w SECONDS -c SECONDS"
        b" -s BYTES]\n"
        b"        [-4 | -6] [-b BLKSIZE] [-T] [-S HEX] [-W WINDOW]\n"
        b"\n"
        b"Options:\n"
        b" -h\n"
        b"    Print detailed help screen\n"
        b" -V\n"
        b"    Print version information\n"
        b" -H\n"
        b"    Hostname of the TFTP server\n"
        b" -p\n"
        b"    Port where the server is listening. If not specified, uses default TFTP port\n"
        b" -t\n"
        b"    Timeout for the retrieval operation. If not specified, uses 10 seconds timeout\n"
        b" -f\n"
        b"    Filename to retrieve\n"
        b" -w\n"
        b"    Warning when the whole transfer takes longer than this many seconds"
        b" (for example 2 or 0.5)\n"
        b" -c\n"
        b"    Critical when the whole transfer takes longer than this many seconds\n"
        b" -s\n"
        b"    Critical when the file that arrived is not this many bytes long\n"
        b" -4\n"
        b"    Look the host name up for IPv4 addresses only, as for any name without -6\n"
        b" -6\n"
        b"    Look the host name up for IPv6 addresses only\n"
        b" -b\n"
        b"    Ask the server for blocks of this many bytes (8 to 65464)\n"
        b" -T\n"
        b"    Ask the server for the file's size; critical when the file has another\n"
        b" -S\n"
        b"    Critical when the file's SHA-256 digest is not this one (64 hexadecimal digits)\n"
        b" -W\n"
        b"    Ask the server for windows of this many blocks, one acknowledgement each"
        b" (1 to 65535)\n"
        b"\n")
VERSION = b"belrask v1.0\n\n"
USAGE = (b"Usage: \nbelrask [-hV] | -H HOSTNAME -f FILENAME [-t TIMEOUT -p PORT -w SECONDS"
         b" -c SECONDS -s BYTES]\n        [-4 | -6] [-b BLKSIZE] [-T] [-S HEX] [-W WINDOW]\n\n")
TIMEOUT = b"TFTP CRITICAL - Timeout occurred\n"
UNRESOLVED = b"Client could not get host address information\n"
HOST_THAT_DOES_NOT_RESOLVE = "x" * 64


def ok(name):
    return b"TFTP OK - " + name + b" retrieved successfully\n"


def warning(text):
    return b"TFTP WARNING - server answered with ERROR " + text + b"\n"


def run(*args, limit=30):
    """(standard output, exit status); standard error goes to the test log."""
    done = plugintest.run([BELRASK, *args], timeout=limit)
    sys.stderr.buffer.write(done.stderr)
    return done.stdout, done.status


def fetch(server, name=b"file", *extra):
    return run("-H", "127.0.0.1", "-p", str(server.port), "-f", name, *extra)


def acks_for(payload):
    return [("transfer", ack(n)) for n in range(1, len(blocks(payload)) + 1)]


class Options(unittest.TestCase):
    """Nothing here may reach the server."""

    def check(self, args, output, status):
        with ScriptedServer(silent) as server:
            args = [str(server.port) if a == "PORT" else a for a in args]
            got = run(*args)
        self.assertEqual(got, (output, status), args)
        self.assertEqual(server.arrivals(), [], args)

    def test_host_then_file_name_are_required(self):
        for args, output in [
            ([], b"Hostname not specified\n"),
            (["-f", "file"], b"Hostname not specified\n"),
            (["-f", "file", "-p", "PORT", "-t", "0"], b"Hostname not specified\n"),
            (["-H", "127.0.0.1"], b"Filename not specified\n"),
            (["-H", "127.0.0.1", "-p", "PORT", "-t", "0"], b"Filename not specified\n"),
        ]:
            self.check(args, output, 3)

    def test_help_and_version_win_over_what_follows_and_what_is_missing(self):
        target = ["-H", "127.0.0.1", "-p", "PORT", "-f", "file"]
        for args, output in [
            (["-h"], HELP),
            (["-f", "file", "-h"], HELP),
            (target + ["-h"], HELP),
            (["-h", "-p", "abc"], HELP),
            (["-h", "-Z"], HELP),
            (["-h", "-V"], HELP),
            (["-t", "0", "-h"], HELP),
            (["-V"], VERSION),
            (["-V", "-h"], VERSION),
            (target + ["-V"], VERSION),
            (["-V", "-t"], VERSION),
            (["--help", "-Z"], HELP),
            (["-t", "0", "--version"], VERSION),
        ]:
            self.check(args, output, 0)

    def test_a_rejected_option_shows_the_usage(self):
        for args in (["-Z"], ["-H"], ["-H", "127.0.0.1", "-f", "file", "-p", "PORT", "-x"],
                     ["-H", "127.0.0.1", "-f", "file", "-p", "PORT", "-t"], ["-Z", "-h"]):
            self.check(args, USAGE, 3)

    def test_a_number_that_does_not_convert(self):
        target = ["-H", "127.0.0.1", "-f", "file"]
        for args in (target + ["-p", "abc"], target + ["-p", "PORT", "-t", "abc"],
                     target + ["-p", "PORT", "-t", ""], ["-p", "abc", "-h"],
                     ["-t", "x", "-V"], target + ["-p", "99999999999"]):
            self.check(args, b"Integer conversion error\n", 3)

    def test_a_time_limit_below_one_second_is_refused(self):
        target = ["-H", "127.0.0.1", "-f", "file", "-p", "PORT"]
        for limit in (["-t", "0"], ["-t", "-1"], ["-t", "-2147483648"], ["-t", "5", "-t", "0"]):
            self.check(target + limit, b"Error setting socket timeout\n", 3)

    def test_a_time_threshold_that_is_not_a_decimal_number_of_seconds(self):
        # Digits, and a point with more digits after it: no sign, blank, exponent or unit;
        # a point needs digits on both sides; at most 2147483647 whole seconds.
        target = ["-H", "127.0.0.1", "-f", "file", "-p", "PORT"]
        for text in ("", "-1", "-0", "+1", " 1", "1 ", "1.", ".5", ".", "1..5", "1e3", "0x10",
                     "abc", "2s", "1,5", "nan", "NaN", "inf", "infinity", "2147483648",
                     "99999999999999999999", "5;9"):
            for option in ("-w", "-c"):
                self.check(target + [option, text], b"Invalid time threshold\n", 3)

    def test_a_bad_time_threshold_ends_the_run_when_it_is_read(self):
        target = ["-H", "127.0.0.1", "-f", "file", "-p", "PORT"]
        for args in (["-w", "x"], ["-c", "x", "-H", "127.0.0.1"], ["-w", "x", "-h"],
                     ["-c", "-1", "-V"], ["-w", "1", "-w", "x"], ["-c", "x", "-p", "abc"],
                     target + ["-w", "5", "-c", "1e3"], ["-w", "x", "-t", "0"],
                     ["-c", "x", "-Z"]):
            self.check(args, b"Invalid time threshold\n", 3)
        for args, output, status in [(["-h", "-w", "x"], HELP, 0), (["-V", "-c", "x"], VERSION, 0),
                                     (["-Z", "-w", "x"], USAGE, 3), (["-c"], USAGE, 3),
                                     (["-p", "abc", "-w", "x"], b"Integer conversion error\n", 3)]:
            self.check(args, output, status)

    def test_a_file_size_that_is_negative_or_no_number(self):
        target = ["-H", "127.0.0.1", "-f", "file", "-p", "PORT"]
        for args, output in [
            (target + ["-s", "-1"], b"Invalid file size\n"),
            (target + ["-s", "-2147483648"], b"Invalid file size\n"),
            (["-s", "-1", "-h"], b"Invalid file size\n"),
            (["-s", "-5"], b"Invalid file size\n"),
            (target + ["-s", "abc"], b"Integer conversion error\n"),
            (target + ["-s", ""], b"Integer conversion error\n"),
            (target + ["-s", "2147483648"], b"Integer conversion error\n"),
            (["-s", "x", "-V"], b"Integer conversion error\n"),
        ]:
            self.check(args, output, 3)
        for args, output, status in [(["-h", "-s", "-1"], HELP, 0), (["-s"], USAGE, 3)]:
            self.check(args, output, status)

    def test_a_host_name_that_does_not_resolve(self):
        # The resolver refuses a label over 63 bytes itself: no query leaves. With -4 the
        # lookup is for IPv4 addresses only, which an IPv6 address has none of; with -6
        # for IPv6 ones, which a dotted IPv4 address has none of.
        for host in ("x" * 64, "x" * 64 + ".example", "-4 ::1", "-6 127.0.0.1",
                     "-4 -6 127.0.0.1", "-6 -4 ::1"):
            *family, host = host.split(" ")
            self.check([*family, "-H", host, "-f", "file", "-p", "PORT"], UNRESOLVED, 3)


class Transfers(unittest.TestCase):

    def test_files_of_every_length_that_matters(self):
        for size in (0, 1, 511, 512, 513, 1000, 1024, 3000):
            payload = bytes(range(256)) * (size // 256) + bytes(size % 256)
            with ScriptedServer(serve(payload)) as server:
                got = fetch(server, "f.bin", "-t", "5")
            self.assertEqual(got, (ok(b"f.bin"), 0), size)
            self.assertEqual(server.arrivals(),
                             [("listen", rrq(b"f.bin"))] + acks_for(payload), size)

    def test_file_names_go_out_unchanged(self):
        # The status line shows control characters and "|" of the name as "?".
        for name, shown in ((b"", b""), (b"-x", b"-x"),
                            (b"dir/sub dir/a b.txt", b"dir/sub dir/a b.txt"),
                            ("gr\u00fc\u00dfe".encode(), "gr\u00fc\u00dfe".encode()),
                            (b"\xff\x01|;$'\"", b"\xff??;$'\""), (b"n" * 1000, b"n" * 1000)):
            with ScriptedServer(serve(b"abc")) as server:
                got = fetch(server, name)
            self.assertEqual(got, (ok(shown), 0), name)
            self.assertEqual(server.arrivals(), [("listen", rrq(name)), ("transfer", ack(1))])
        self.assertEqual(len(rrq(b"")), 9)

    def test_the_status_line_shows_control_characters_and_bars_of_the_name_as_question_marks(self):
        # Raw, "a\nb" would give two lines and "a|x=1" performance data. Bytes from 0x80
        # on stay: names may be UTF-8. The request carries the name as given.
        for name, shown in [(b"a\nb", b"a?b"), (b"a|x=1", b"a?x=1"),
                            (b"\x1b[2J\r\x7f", b"?[2J??"), (b"\x01\x1f~ ", b"??~ "),
                            ("\u00e9t\u00e9|".encode(), "\u00e9t\u00e9?".encode()),
                            (b"\x80\x9b\xff", b"\x80\x9b\xff")]:
            for args, line, status in [
                ([], ok(shown), 0),
                (["-s", "3"], b"TFTP OK - %s retrieved successfully |time=Ts;;;0; size=3B;;;0;\n"
                 % shown, 0),
                (["-s", "4"], b"TFTP CRITICAL - %s is 3 bytes, expected 4 |time=Ts;;;0; "
                 b"size=3B;;;0;\n" % shown, 2),
                (["-c", "0"], b"TFTP CRITICAL - %s not retrieved within 0 s\n" % shown, 2),
                (["-w", "0"], b"TFTP WARNING - %s retrieved in T s |time=Ts;0.000;;0; "
                 b"size=3B;;;0;\n" % shown, 1),
            ]:
                with ScriptedServer(serve(b"abc")) as server:
                    out, got_status = fetch(server, name, *args)
                self.assertEqual((timed(out)[0] if args else out, got_status), (line, status),
                                 (name, args))
                acks = [] if args == ["-c", "0"] else [("transfer", ack(1))]
                self.assertEqual(server.arrivals(), [("listen", rrq(name))] + acks)

    def test_host_names_and_dotted_addresses(self):
        for host in ("localhost", "127.0.0.1"):
            with self.subTest(host=host):
                if host == "localhost" and not plugintest.has_ipv4_address(host):
                    self.skipTest("localhost has no IPv4 address here (a root without "
                                  "/etc/hosts)")
                with ScriptedServer(serve(b"x" * 600)) as server:
                    got = run("-H", host, "-p", str(server.port), "-f", "f")
                self.assertEqual(got, (ok(b"f"), 0), host)
                self.assertEqual(len(server.arrivals()), 3)

    def test_only_the_low_16_bits_of_the_port_count(self):
        for offset in (65536, -65536, 65536 * 300):
            with ScriptedServer(serve(b"")) as server:
                got = run("-H", "127.0.0.1", "-p", str(server.port + offset), "-f", "f")
            self.assertEqual(got, (ok(b"f"), 0), offset)
            self.assertEqual(server.arrivals(), [("listen", rrq(b"f")), ("transfer", ack(1))])

    def test_the_last_time_limit_counts(self):
        with ScriptedServer(serve(b"")) as server:
            got = fetch(server, "f", "-t", "0", "-t", "3")
        self.assertEqual(got, (ok(b"f"), 0))

    def test_acknowledgements_go_to_the_port_the_first_reply_came_from(self):
        payload = b"z" * 1100
        for via in ("transfer", "listen", "stray"):
            with ScriptedServer(serve(payload, via)) as server:
                got = fetch(server)
            self.assertEqual(got, (ok(b"file"), 0), via)
            expected = [(via, ack(n)) for n in (1, 2, 3)]
            self.assertEqual(server.arrivals(), [("listen", rrq(b"file"))] + expected)

    def test_block_numbers_are_acknowledged_as_they_come(self):
        full = b"f" * 512
        replies = [data(1, full), data(1, full), data(9, full), data(65535, full),
                   data(0, b"end")]
        with ScriptedServer(answer(*replies)) as server:
            got = fetch(server)
        self.assertEqual(got, (ok(b"file"), 0))
        self.assertEqual(server.arrivals()[1:],
                         [("transfer", ack(n)) for n in (1, 1, 9, 65535, 0)])

    def test_data_is_told_by_the_opcodes_low_byte_alone(self):
        replies = [b"\xff\x03\x00\x01" + b"a" * 512, b"\x01\x03\x00\x02"]
        with ScriptedServer(answer(*replies)) as server:
            got = fetch(server)
        self.assertEqual(got, (ok(b"file"), 0))
        self.assertEqual(server.arrivals()[1:], [("transfer", ack(1)), ("transfer", ack(2))])

    def test_an_oversized_datagram_is_cut_and_counts_as_a_full_block(self):
        with ScriptedServer(answer(data(1, b"o" * 900), data(2, b""))) as server:
            got = fetch(server)
        self.assertEqual(got, (ok(b"file"), 0))
        self.assertEqual(server.arrivals()[1:], [("transfer", ack(1)), ("transfer", ack(2))])

    def test_each_wait_is_bounded_not_the_whole_transfer(self):
        payload = b"s" * (512 * 4)
        with ScriptedServer(serve(payload, gap=0.5)) as server:
            got = fetch(server, "f", "-t", "1")
        self.assertEqual(got, (ok(b"f"), 0))
        self.assertEqual(server.arrivals()[1:], acks_for(payload))

    @unittest.skipUnless(sys.platform.startswith("linux"),
                         "only Linux interrupts a receive when its process is stopped")
    def test_a_stop_and_continue_does_not_end_a_wait(self):
        # A receive with a time limit fails with EINTR when its process is stopped and
        # continued: the wait must go on. Stopped once in a wait's first receive, once
        # while it polls on after a stray.
        plugin = []
        started = threading.Event()

        def script(server):
            server.receive()
            started.wait(10)
            stop_and_continue(plugin[0].pid)
            server.send(data(1, b"a" * 512))
            server.receive()
            strays(data(2, b"x"), sources=("far",))(server)
            server.idle(0.2)
            stop_and_continue(plugin[0].pid)
            server.send(data(2, b"b"))
            server.receive()
        with ScriptedServer(script) as server:
            plugin.append(plugintest.start([BELRASK, "-H", "127.0.0.1", "-p", str(server.port),
                                            "-f", "file", "-t", "5"]))
            started.set()
            done = plugintest.finish(plugin[0], timeout=30)
        self.assertEqual((done.stdout, done.status), (ok(b"file"), 0), done.stderr)
        self.assertEqual(server.arrivals(), [("listen", rrq(b"file")), ("transfer", ack(1)),
                                             ("transfer", ack(2))])


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def stop_and_continue(pid):
    """Stops the process while it sleeps in a system call, then lets it go on."""
    for state, then in (("S", signal.SIGSTOP), ("T", signal.SIGCONT)):
        deadline = time.monotonic() + 5
        while process_state(pid) != state:
            if time.monotonic() > deadline:
                raise AssertionError("belrask never reached state %s" % state)
            time.sleep(0.005)
        os.kill(pid, then)



class SendFailures(unittest.TestCase):

    def test_a_file_name_too_long_for_one_datagram(self):
        with ScriptedServer(silent) as server:
            got = fetch(server, "n" * 70000)
        self.assertEqual(got, (b"TFTP CRITICAL - Socket error while sending RRQ\n", 2))
        self.assertEqual(server.arrivals(), [])

    @unittest.skipUnless(os.geteuid() == 0, "a raw socket needs root")
    def test_an_acknowledgement_that_cannot_be_sent(self):
        # A first reply from port 0 makes port 0 the transfer port, and no
        # datagram can be sent to port 0.
        def script(server):
            server.receive()
            server.send_from_port_zero(data(1, b"abc"))
            server.receive()
        with ScriptedServer(script) as server:
            got = fetch(server, "file", "-t", "5")
        self.assertEqual(got, (b"TFTP CRITICAL - Socket error while sending ACK\n", 2))
        self.assertEqual(server.arrivals(), [("listen", rrq(b"file"))])


class ServerErrors(unittest.TestCase):

    def test_a_reply_that_is_not_data_is_shown_with_its_code_and_message(self):
        for reply, text in [
            (error(1, b"File not found"), b"1: File not found"),
            (error(0, b""), b"0: "),
            (error(10, b"ten"), b":: ten"),
            (error(2, b"cut\x00after zero"), b"2: cut"),
            (b"\x00\x05\x00\x03" + b"m" * 512, b"3: " + b"m" * 512),
            (ack(1), b"1: "),
            (rrq(b"x"), b"0: octet"),
            (error(1, b"line\nTFTP OK - forged|mem=1"), b"1: line?TFTP OK - forged?mem=1"),
            (error(1, b"\r\t\x7f\x1b[2J caf\xc3\xa9"), b"1: ????[2J caf??"),
            (error(0x4C, b"bar"), b"?: bar"),
        ]:
            with ScriptedServer(answer(reply)) as server:
                got = fetch(server)
            self.assertEqual(got, (warning(text), 1), reply)
            self.assertEqual(server.arrivals(), [("listen", rrq(b"file"))])

    def test_the_text_is_netascii_and_all_else_shows_as_question_marks(self):
        # C1 controls (0x9b is a terminal's CSI), UTF-8, broken UTF-8, and the code
        # character, which is 0x80 or more from code 0x50 on.
        for reply, text in [
            (error(1, b"\x9b2J\x85caf\xc3\xa9 \xff\xfe"), b"1: ?2J?caf?? ??"),
            (error(1, b" !~}{"), b"1:  !~}{"),
            (error(0x4E, b"x"), b"~: x"),
            (error(0x4F, b"x"), b"?: x"),
            (error(0x50, b"x"), b"?: x"),
            (error(0x6B, b"\x1b[0m"), b"?: ?[0m"),
            (error(0xCF, b""), b"?: "),
        ]:
            with ScriptedServer(answer(reply)) as server:
                got = fetch(server)
            self.assertEqual(got, (warning(text), 1), reply)

    def test_an_error_after_data(self):
        with ScriptedServer(answer(data(1, b"d" * 512), error(3, b"Disk full"))) as server:
            got = fetch(server)
        self.assertEqual(got, (warning(b"3: Disk full"), 1))
        self.assertEqual(server.arrivals()[1:], [("transfer", ack(1))])


class Timeouts(unittest.TestCase):

    def test_a_silent_server(self):
        with ScriptedServer(silent) as server:
            got = fetch(server, "file", "-t", "1")
        self.assertEqual(got, (TIMEOUT, 2))
        self.assertEqual(server.arrivals(), [("listen", rrq(b"file"))])

    def test_silence_after_a_full_block(self):
        with ScriptedServer(answer(data(1, b"d" * 512))) as server:
            got = fetch(server, "file", "-t", "1")
        self.assertEqual(got, (TIMEOUT, 2))
        self.assertEqual(server.arrivals()[1:], [("transfer", ack(1))])

    def test_a_reply_shorter_than_four_bytes_ends_the_check_at_once(self):
        # A limit far beyond the run's own: the check must not wait for it.
        for reply in (b"", b"\x00", b"\x00\x03\x00", b"\x00\x05\x00"):
            for before in ([], [data(1, b"d" * 512)]):
                with ScriptedServer(answer(*before, reply)) as server:
                    got = run("-H", "127.0.0.1", "-p", str(server.port), "-f", "f",
                              "-t", "600", limit=20)
                self.assertEqual(got, (TIMEOUT, 2), reply)
                self.assertEqual(len(server.arrivals()), 1 + len(before))


def strays(*packets, sources=("far", "stray")):
    def play(server):
        for via in sources:
            for packet in packets:
                server.send(packet, via)
    return play


UNWELCOME = [error(1, b"forged"), b"", b"\x00", data(1, b"x" * 700), data(7, b"short"), ack(1)]


class Strangers(unittest.TestCase):
    """Only the server's address, and once known its transfer port, count;
    all else is dropped without an answer."""

    def test_datagrams_from_another_address_before_the_first_reply(self):
        def script(server):
            server.receive()
            strays(*UNWELCOME, sources=("far",))(server)
            server.idle(0.2)
            server.send(data(1, b"a" * 512))
            server.receive()
            server.send(data(2, b"b"))
            server.receive()
        with ScriptedServer(script) as server:
            got = fetch(server, "file", "-t", "5")
        self.assertEqual(got, (ok(b"file"), 0))
        self.assertEqual(server.arrivals(), [("listen", rrq(b"file")), ("transfer", ack(1)),
                                             ("transfer", ack(2))])

    def test_datagrams_from_another_port_or_address_during_the_transfer(self):
        def script(server):
            server.receive()
            server.send(data(1, b"a" * 512))
            server.receive()
            strays(*UNWELCOME)(server)
            server.idle(0.2)
            server.send(data(2, b"b" * 512))
            server.receive()
            strays(*UNWELCOME)(server)
            server.idle(0.2)
            server.send(data(3, b""))
            server.receive()
        with ScriptedServer(script) as server:
            got = fetch(server, "file", "-t", "5")
        self.assertEqual(got, (ok(b"file"), 0))
        self.assertEqual(server.arrivals(), [("listen", rrq(b"file"))] +
                         [("transfer", ack(n)) for n in (1, 2, 3)])

    def test_strays_do_not_extend_a_wait(self):
        # They keep coming until the check ends; it must end all the same.
        def keep_coming(first):
            def script(server):
                server.receive()
                if first:
                    server.send(first)
                # Before the first reply only the address is known.
                sources = ("far", "stray") if first else ("far",)
                while not server.idle(0.1):
                    strays(error(1, b"forged"), b"", data(2, b"x"), sources=sources)(server)
            return script
        for first in (None, data(1, b"d" * 512)):
            with ScriptedServer(keep_coming(first)) as server:
                got = fetch(server, "file", "-t", "1")
            self.assertEqual(got, (TIMEOUT, 2), first)
            self.assertEqual(server.arrivals()[1:], [("transfer", ack(1))] if first else [])

    def test_datagrams_of_other_programs_to_the_servers_ports(self):
        # A port of the server may have been another program's client's a moment ago,
        # and that client's server may still be sending to it.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
            other.bind(("127.0.0.1", 0))
            with ScriptedServer(serve(b"a" * 600)) as server:
                for name in ("listen", "transfer", "stray", "far"):
                    for packet in (data(3, b"x" * 512), data(1, b""), error(0, b"gone")):
                        other.sendto(packet, server.sockets[name].getsockname())
                got = fetch(server, "file", "-t", "5")
        self.assertEqual(got, (ok(b"file"), 0))
        self.assertEqual(server.arrivals(), [("listen", rrq(b"file")), ("transfer", ack(1)),
                                             ("transfer", ack(2))])
        self.assertEqual(len(server.strays), 12)

    def test_a_client_that_acknowledges_from_a_second_port(self):
        first = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        second = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        with first, second:
            first.settimeout(5)
            with ScriptedServer(serve(b"a" * 600)) as server:
                first.sendto(rrq(b"file"), server.sockets["listen"].getsockname())
                block, transfer = first.recvfrom(1024)
                second.sendto(ack(1), transfer)
                time.sleep(0.2)
        self.assertEqual(block, data(1, b"a" * 512))
        with self.assertRaisesRegex(AssertionError, "several sources"):
            server.arrivals()


SLOW = b"s" * 1600  # four blocks: 512, 512, 512 and 64 bytes
SLOW_GAP = 0.3  # the server waits this long before each block
SLOW_LEAST = 4 * SLOW_GAP  # so the transfer takes at least this long


def assert_ended_early(test, arrivals, name, whole):
    """The server got the request, acknowledgements of blocks 1 to k in order with k below
    whole, and then ERROR 0 in place of the next one."""
    test.assertEqual(arrivals[0], ("listen", rrq(name)))
    test.assertEqual(arrivals[-1], ("transfer", ENDED), arrivals)
    test.assertEqual(arrivals[1:-1], [("transfer", ack(n)) for n in range(1, len(arrivals) - 1)])
    test.assertLess(len(arrivals) - 2, whole, arrivals)


class Limits(unittest.TestCase):
    """-w, -c and -s: the time and size of a transfer that arrived whole."""

    def limited(self, script, *args):
        """(line with the time as T, status, time, what the server received)."""
        with ScriptedServer(script) as server:
            out, status = fetch(server, b"f", "-t", "5", *args)
        line, seconds = timed(out)
        self.assertIsNotNone(seconds, out)
        return line, status, seconds, server.arrivals()

    def test_a_slow_server_crosses_the_time_limits(self):
        for args, line, status in [
            (["-w", "0.6"],
             b"TFTP WARNING - f retrieved in T s |time=Ts;0.600;;0; size=1600B;;;0;", 1),
            (["-w", "0.6", "-c", "60"],
             b"TFTP WARNING - f retrieved in T s |time=Ts;0.600;60.000;0; size=1600B;;;0;", 1),
            (["-w", "60", "-c", "120"],
             b"TFTP OK - f retrieved successfully |time=Ts;60.000;120.000;0; size=1600B;;;0;", 0),
            # The last of each counts.
            (["-w", "60", "-w", "0.6", "-c", "0.1", "-c", "120"],
             b"TFTP WARNING - f retrieved in T s |time=Ts;0.600;120.000;0; size=1600B;;;0;", 1),
        ]:
            got = self.limited(serve(SLOW, gap=SLOW_GAP), *args)
            self.assertEqual(got[:2], (line + b"\n", status), args)
            # The clock runs from the request to the last acknowledgement.
            self.assertGreaterEqual(got[2], SLOW_LEAST, args)
            self.assertEqual(got[3], [("listen", rrq(b"f"))] + acks_for(SLOW), args)

    def test_a_transfer_slower_than_the_critical_limit_ends_there(self):
        # The critical limit is met first, however the two are ordered, and the line
        # shows it as given.
        for args, shown in [(["-c", "0.6"], b"0.6"), (["-w", "0.3", "-c", "0.6"], b"0.6"),
                            (["-w", "60", "-c", "0.60"], b"0.60"),
                            (["-s", "1600", "-w", "0.3", "-c", "0.6"], b"0.6")]:
            with ScriptedServer(serve(SLOW, gap=SLOW_GAP)) as server:
                began = time.monotonic()
                got = fetch(server, b"f", "-t", "5", *args)
                took = time.monotonic() - began
            self.assertEqual(got, (b"TFTP CRITICAL - f not retrieved within %s s\n" % shown, 2))
            self.assertGreaterEqual(took, 0.6, args)
            assert_ended_early(self, server.arrivals(), b"f", len(blocks(SLOW)))

    def test_a_size_that_differs(self):
        for payload, size, line, status in [
            (b"x" * 1000, "999", b"TFTP CRITICAL - f is 1000 bytes, expected 999", 2),
            (b"x" * 1000, "1001", b"TFTP CRITICAL - f is 1000 bytes, expected 1001", 2),
            (b"", "512", b"TFTP CRITICAL - f is 0 bytes, expected 512", 2),
            (b"x" * 1000, "1000", b"TFTP OK - f retrieved successfully", 0),
            (b"", "0", b"TFTP OK - f retrieved successfully", 0),
            # str2int reads the number at the start.
            (b"x" * 512, "+512 bytes", b"TFTP OK - f retrieved successfully", 0),
        ]:
            got = self.limited(serve(payload), "-s", size)
            self.assertEqual(got[:2], (line + b" |time=Ts;;;0; size=%dB;;;0;\n" % len(payload),
                                       status), size)
            self.assertEqual(got[3], [("listen", rrq(b"f"))] + acks_for(payload), size)

    def test_the_size_is_judged_before_the_time(self):
        for args, line, status in [
            # The short last block takes the count past the size: a whole file.
            (["-s", "1599", "-w", "0.3", "-c", "60"],
             b"TFTP CRITICAL - f is 1600 bytes, expected 1599 |time=Ts;0.300;60.000;0; "
             b"size=1600B;;;0;", 2),
            (["-s", "1600", "-w", "0.3", "-c", "60"],
             b"TFTP WARNING - f retrieved in T s |time=Ts;0.300;60.000;0; size=1600B;;;0;", 1),
            (["-s", "1600", "-w", "60", "-c", "120"],
             b"TFTP OK - f retrieved successfully |time=Ts;60.000;120.000;0; size=1600B;;;0;", 0),
        ]:
            got = self.limited(serve(SLOW, gap=SLOW_GAP), *args)
            self.assertEqual(got[:2], (line + b"\n", status), args)
            self.assertGreaterEqual(got[2], SLOW_LEAST, args)

    def test_the_thresholds_as_performance_data_shows_them(self):
        for args, limits in [
            (["-w", "2"], b"2.000;"), (["-w", "0.5", "-c", "1.25"], b"0.500;1.250"),
            (["-c", "007"], b";7.000"), (["-w", "00.50"], b"0.500;"),
            # Rounded up to the millisecond, as the time is.
            (["-w", "1.0001", "-c", "2147483647.9999"], b"1.001;2147483648.000"),
        ]:
            got = self.limited(serve(b"abc"), *args)
            self.assertEqual(got[:2], (b"TFTP OK - f retrieved successfully |time=Ts;" + limits +
                                       b";0; size=3B;;;0;\n", 0), args)

    def test_a_block_sent_again_counts_once(self):
        # The server sending a block again (its acknowledgement was late, say) sends no
        # more of the file; each copy is acknowledged all the same.
        full = b"f" * 512
        for replies, acks, size in [
            ([data(1, full), data(1, full), data(2, b"end")], (1, 1, 2), 515),
            ([data(1, full), data(2, full), data(2, full), data(2, full), data(3, b"")],
             (1, 2, 2, 2, 3), 1024),
            # A short block with the number of the block before it is a copy of that too.
            ([data(1, full), data(1, b"end"), data(2, b"")], (1, 1, 2), 512),
        ]:
            got = self.limited(answer(*replies), "-s", str(size))
            self.assertEqual(got[:2], (b"TFTP OK - f retrieved successfully |time=Ts;;;0; "
                                       b"size=%dB;;;0;\n" % size, 0), replies)
            self.assertEqual([a for _, a in got[3][1:]], [ack(n) for n in acks])

    def test_no_performance_data_without_the_options(self):
        for script, line, status in [
            (serve(b"x" * 1000), ok(b"f"), 0),
            (serve(SLOW, gap=SLOW_GAP), ok(b"f"), 0),
            (answer(error(1, b"File not found")), warning(b"1: File not found"), 1),
        ]:
            with ScriptedServer(script) as server:
                got = fetch(server, b"f", "-t", "5")
            self.assertEqual(got, (line, status))

    def test_no_performance_data_for_a_transfer_that_did_not_arrive_whole(self):
        # Whatever the limits say, such a run reports as it does without them.
        # (Limits these transfers cannot cross before they end: those that they can end
        # them early, and the line says so.)
        for args in (["-w", "0"], ["-c", "60"], ["-s", "100000"],
                     ["-w", "5", "-c", "9", "-s", "100000"]):
            for script, line, status in [
                (answer(error(1, b"File not found")), warning(b"1: File not found"), 1),
                (answer(data(1, b"d" * 512), error(3, b"Disk full")), warning(b"3: Disk full"), 1),
                (silent, TIMEOUT, 2),
                (answer(data(1, b"d" * 512)), TIMEOUT, 2),
                (answer(b"\x00\x03\x00"), TIMEOUT, 2),
            ]:
                with ScriptedServer(script) as server:
                    got = fetch(server, b"f", "-t", "1", *args)
                self.assertEqual(got, (line, status), args)
            with ScriptedServer(silent) as server:
                got = fetch(server, "n" * 70000, *args)
            self.assertEqual(got, (b"TFTP CRITICAL - Socket error while sending RRQ\n", 2), args)

    @unittest.skipUnless(os.geteuid() == 0, "a raw socket needs root")
    def test_no_performance_data_when_the_last_acknowledgement_cannot_be_sent(self):
        def script(server):
            server.receive()
            server.send_from_port_zero(data(1, b"abc"))
            server.receive()
        with ScriptedServer(script) as server:
            got = fetch(server, "file", "-t", "5", "-w", "5", "-s", "3")
        self.assertEqual(got, (b"TFTP CRITICAL - Socket error while sending ACK\n", 2))


class Memcheck(plugintest.MemcheckTest):
    """The main cases under memcheck: no leak, no invalid access, and the same line and
    status as without it."""

    def check(self, script, args, line, status):
        with ScriptedServer(script) as server:
            if args is None:
                args = ["-H", HOST_THAT_DOES_NOT_RESOLVE, "-p", str(server.port), "-f", "file"]
            else:
                args = ["-H", "127.0.0.1", "-p", str(server.port), "-f", "file", *args]
            run = self.memcheck([BELRASK, *args])
        self.assertRun(run, line, status)

    def test_a_transfer_of_several_blocks(self):
        self.check(serve(b"m" * 1500), ["-t", "5"], ok(b"file"), 0)

    def test_a_transfer_judged_against_limits(self):
        for args, line, status in [
            (["-w", "60", "-c", "120", "-s", "1500"],
             b"TFTP OK - file retrieved successfully |time=Ts;60.000;120.000;0; "
             b"size=1500B;;;0;\n", 0),
            (["-s", "1400"], b"TFTP CRITICAL - file is 1500 bytes, expected 1400 |time=Ts;;;0; "
             b"size=1500B;;;0;\n", 2),
        ]:
            with ScriptedServer(serve(b"m" * 1500)) as server:
                run = self.memcheck([BELRASK, "-H", "127.0.0.1", "-p", str(server.port), "-f",
                                     "file", "-t", "5", *args])
            self.assertEqual((timed(run.stdout)[0], run.status), (line, status), run.stderr)

    def test_a_strict_transfer(self):
        # Options acknowledged, the digest, the announced size; then one that ends early.
        payload = b"m" * 3000
        first = oack((b"blksize", b"1468"), (b"tsize", b"3000"))
        self.check(serve(payload, size=1468, first=first),
                   ["-t", "5", "-b", "1468", "-T", "-S", hashlib.sha256(payload).hexdigest()],
                   ok(b"file"), 0)
        self.check(serve(payload), ["-t", "5", "-s", "100"],
                   b"TFTP CRITICAL - file is more than 100 bytes, expected 100\n", 2)
        self.check(answer(oack((b"blksize", b"9999"))), ["-t", "5", "-b", "1468"],
                   b"TFTP CRITICAL - server's option acknowledgement is invalid\n", 2)

    def test_a_server_error(self):
        self.check(answer(error(1, b"File not found")), ["-t", "5"],
                   warning(b"1: File not found"), 1)

    def test_a_timeout(self):
        self.check(silent, ["-t", "1"], TIMEOUT, 2)

    def test_a_host_that_does_not_resolve(self):
        self.check(silent, None, UNRESOLVED, 3)


if __name__ == "__main__":
    plugintest.main()
