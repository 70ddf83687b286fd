"""Self-check of the scripted game server's framing and login decoding."""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gameserver as gs  # noqa: E402

KEY = (0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210)


class Framing(unittest.TestCase):
    def test_xtea_round_trip_and_block_size(self):
        data = bytes(range(24))
        cipher = gs.xtea_encipher(data, KEY)
        self.assertEqual(len(cipher), 24)
        self.assertNotEqual(cipher, data)
        self.assertEqual(gs.xtea_decipher(cipher, KEY), data)
        # Blocks are independent: the same plaintext block gives the same block.
        twice = gs.xtea_encipher(data[:8] * 2, KEY)
        self.assertEqual(twice[:8], twice[8:])
        # All blocks are enciphered side by side: words with every bit set
        # next to small ones, and a part block past the last whole one.
        many = (b"\xff" * 8 + bytes(range(8)) + b"\x00" * 7 + b"\xff") * 50 + b"\x07" * 5
        cipher = gs.xtea_encipher(many, KEY)
        self.assertEqual(len(cipher), len(many) - 5)
        self.assertEqual(gs.xtea_decipher(cipher, KEY), many[:-5])
        self.assertEqual(cipher[:24] * 50, cipher)

    def test_adler32_known_value(self):
        self.assertEqual(zlib.adler32(b"Wikipedia"), 0x11E60398)

    def test_compressed_frames_continue_one_stream(self):
        link = gs.Link()
        link.compress = True
        inflater = zlib.decompressobj(-15)
        for payload in (b"first message " * 10, b"second message " * 10):
            frame = link.server_frame(payload)
            size = struct.unpack_from("<H", frame)[0]
            self.assertEqual(size, len(frame) - 2)
            # The receiver appends the sync-flush marker the server left out.
            self.assertEqual(inflater.decompress(frame[2:] + b"\x00\x00\xff\xff"), payload)

    def test_server_check_words(self):
        link = gs.Link()
        link.checksum = True
        frame = link.server_frame(b"\x15abc")
        self.assertEqual(struct.unpack_from("<HI", frame), (8, zlib.adler32(b"\x15abc")))
        link.compress = True
        self.assertEqual(struct.unpack_from("<I", link.server_frame(b"x"), 2)[0], 0)
        sequenced = gs.Link()
        sequenced.sequenced = True
        words = [struct.unpack_from("<I", sequenced.server_frame(b"x"), 2)[0] for _ in range(2)]
        self.assertEqual(words, [0, 1])
        sequenced.compress = True
        self.assertEqual(struct.unpack_from("<I", sequenced.server_frame(b"x"), 2)[0], 0xC0000000)

    def test_client_frames_unframe(self):
        for checksum, sequenced, xtea, big in [(0, 0, 0, 0), (1, 0, 0, 0), (0, 1, 1, 0), (1, 0, 1, 1)]:
            sender, receiver = gs.Link(), gs.Link()
            for link in (sender, receiver):
                link.checksum, link.sequenced, link.xtea, link.big_packets, link.key = checksum, sequenced, xtea, big, KEY
            frame = sender.client_frame(b"\x1d payload")
            width = 4 if big else 2
            self.assertEqual(int.from_bytes(frame[:width], "little"), len(frame) - width)
            self.assertEqual(receiver.client_payload(frame[width:]), b"\x1d payload")

    def test_bad_checksum_is_refused(self):
        link = gs.Link()
        link.checksum = True
        frame = bytearray(link.client_frame(b"\x14"))
        frame[-1] ^= 1
        with self.assertRaises(gs.FrameError):
            link.client_payload(bytes(frame[2:]))

    def test_server_xtea_frame_holds_the_inner_length(self):
        link = gs.Link()
        link.xtea, link.key = True, KEY
        frame = link.server_frame(b"\x0f")
        plain = gs.xtea_decipher(frame[2:], KEY)
        self.assertEqual(plain, b"\x01\x00\x0f" + b"\x00" * 5)


class Login(unittest.TestCase):
    def setUp(self):
        self.key = gs.read_key(os.path.join(os.path.dirname(os.path.abspath(__file__)), "testkey.txt"))

    def rsa(self, block):
        n, e, _ = self.key
        size = (n.bit_length() + 7) // 8
        block = block + b"\x00" * (size - len(block))
        return pow(int.from_bytes(block, "big"), e, n).to_bytes(size, "big")

    def test_clear_login(self):
        game = gs.Game(1100, [2, 3])
        m = gs.Message().u8(10).u16(20).u16(1100).u8(0).string("acc").string("Ann").string("pw")
        m.u32(gs.CHALLENGE_TIMESTAMP).u8(gs.CHALLENGE_RANDOM).string("QLNqx").u16(320)
        text, key = gs.decode_login(game, m.bytes(), self.key)
        self.assertEqual(text, "login os=20 protocol=1100 account=acc character=Ann password=pw challenge=1600000001:66 "
                               "client=QLNqx version=320")
        self.assertIsNone(key)

    def test_enciphered_login_gives_the_xtea_key(self):
        game = gs.Game(1100, [63])
        block = gs.Message().u8(0).u32(1).u32(2).u32(3).u32(4).u8(0).u32(77).string("Ann").string("pw")
        block.string("QLNqx").u16(321)
        m = gs.Message().u8(10).u16(20).u16(1100).raw(self.rsa(block.bytes()))
        text, key = gs.decode_login(game, m.bytes(), self.key)
        self.assertEqual(text, "login os=20 protocol=1100 accountNumber=77 character=Ann password=pw client=QLNqx version=321 xtea=on")
        self.assertEqual(key, (1, 2, 3, 4))

    def test_trailing_bytes_are_refused(self):
        game = gs.Game(1100, [2])
        m = gs.Message().u8(10).u16(20).u16(1100).u8(0).string("a").string("b").string("c").string("QLNqx").u16(1).u8(9)
        with self.assertRaises(gs.FrameError):
            gs.decode_login(game, m.bytes(), self.key)

    def test_server_login_message_layout(self):
        game = gs.Game(1215, [36, 73, 89])
        data = game.login(player_id=5, beat=75, report_bugs=1)
        r = gs.Reader(data)
        self.assertEqual((r.u8(), r.u32(), r.u16()), (23, 5, 75))
        self.assertEqual((r.u8(), r.u32()), (3, 857360 + 0x7FFFFFFF))
        r.take(10)
        self.assertEqual([r.u8(), r.u8(), r.u8()], [1, 0, 0])
        self.assertEqual((r.string(), r.u16()), ("http://store.example", 25))
        self.assertEqual([r.u8(), r.u8()], [0, 0])
        self.assertEqual(r.at, len(data))


class Intruders(unittest.TestCase):
    """Logins from another program that found the server's port are named so in the record."""

    def serve(self, scenario):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        here = os.path.dirname(os.path.abspath(__file__))
        self.record = os.path.join(folder.name, "record.txt")
        server = subprocess.Popen([sys.executable, "-B", os.path.join(here, "gameserver.py"), "--protocol", "1100",
                                   "--features", "2", "--scenario", scenario, "--key", os.path.join(here, "testkey.txt"),
                                   "--record", self.record], stdout=subprocess.PIPE, text=True)
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        with server.stdout:
            self.port = int(server.stdout.readline())

    def client(self, payload):
        sock = socket.create_connection(("127.0.0.1", self.port))
        self.addCleanup(sock.close)
        sock.sendall(gs.Link().client_frame(payload))
        return sock

    def wait_for_line(self, part):
        deadline = time.monotonic() + 10
        lines = []
        while time.monotonic() < deadline:
            # The record is opened once the port is out.
            if os.path.exists(self.record):
                with open(self.record) as record:
                    lines = record.read().splitlines()
            if any(part in line for line in lines):
                return lines
            time.sleep(0.02)
        self.fail("no %r in %r" % (part, lines))

    def login(self, account):
        return gs.Message().u8(10).u16(20).u16(1100).u8(0).string(account).string("Ann").string("pw").string("QLNqx").u16(1).bytes()

    def test_a_second_client_is_recorded_and_closed(self):
        self.serve("login_only")
        self.client(self.login("first"))
        self.wait_for_line("login os=")
        second = self.client(self.login("second"))
        lines = self.wait_for_line("UnexpectedLogin")
        self.assertEqual(lines[-1], "error UnexpectedLogin: another client on the port: "
                                    "login os=20 protocol=1100 account=second character=Ann password=pw client=QLNqx version=1")
        self.assertEqual(second.recv(16), b"")
        self.assertEqual(lines[0].split()[3], "account=first")

    def test_a_login_of_another_protocol_is_unexpected(self):
        self.serve("login_only")
        self.client(b"\x0a\x14\x00\x4c\x04\x07")
        self.assertIn("error UnexpectedLogin: login block does not start with 0", self.wait_for_line("error"))


if __name__ == "__main__":
    unittest.main()
