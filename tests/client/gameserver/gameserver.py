"""A scripted game server for the client's tests, on loopback.

usage: gameserver.py --protocol N --features 1,3,63 --scenario NAME
                     --key KEYFILE --record RECORDFILE [--flood-seconds S]

Listens on 127.0.0.1, prints its port, serves one client through the login
exchange and the scenario's steps, then exits (or is stopped by its process
id). Every client message goes into the record file, one line each: the
pre-login line as "prelogin TEXT", the login packet as "login" and its
decoded fields, any other message as its opcode and payload in hex. A login
it cannot read, and any further client on its port, is an
"error UnexpectedLogin: ..." line: some other program found the port.

Python standard library only; it imports nothing of the client.
"""
import argparse
import socket
import struct
import sys
import threading
import time
import zlib

import apibuilders
import chatbuilders
import playerbuilders
import roadbuilders
import worldbuilders

CLIENT_NAME = "QLNqx"
CHALLENGE_TIMESTAMP = 1600000001
CHALLENGE_RANDOM = 66
XTEA_DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF


# ---------------------------------------------------------------- framing

def xtea_encipher(data, key):
    """Every whole block at once: the blocks' words side by side in two big
    integers, one 64-bit lane a block, so that each round is a few integer
    operations over the whole data (many times faster than block by block
    for the floods). A lane's sums stay below 2^40 and its spill from the
    right shift is masked, so no lane reaches the next."""
    count = len(data) // 8
    if count == 0:
        return b""
    ones = int.from_bytes((b"\x01" + b"\x00" * 7) * count, "little")
    lanes = ones * MASK

    def words(first):
        spread = bytearray(8 * count)
        for byte in range(4):
            spread[byte::8] = data[4 * first + byte:8 * count:8]
        return int.from_bytes(spread, "little")

    v0, v1 = words(0), words(1)
    total = 0
    for _ in range(32):
        v0 = (v0 + ((((v1 << 4) ^ ((v1 >> 5) & lanes)) + v1) ^ (ones * ((total + key[total & 3]) & MASK)))) & lanes
        total = (total + XTEA_DELTA) & MASK
        v1 = (v1 + ((((v0 << 4) ^ ((v0 >> 5) & lanes)) + v0) ^ (ones * ((total + key[(total >> 11) & 3]) & MASK)))) & lanes
    first, second = v0.to_bytes(8 * count, "little"), v1.to_bytes(8 * count, "little")
    out = bytearray(8 * count)
    for byte in range(4):
        out[byte::8] = first[byte::8]
        out[4 + byte::8] = second[byte::8]
    return bytes(out)


def xtea_decipher(data, key):
    out = bytearray()
    for at in range(0, len(data) - len(data) % 8, 8):
        v0, v1 = struct.unpack_from("<II", data, at)
        total = (XTEA_DELTA * 32) & MASK
        for _ in range(32):
            v1 = (v1 - ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (total + key[(total >> 11) & 3]))) & MASK
            total = (total - XTEA_DELTA) & MASK
            v0 = (v0 - ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (total + key[total & 3]))) & MASK
        out += struct.pack("<II", v0, v1)
    return bytes(out)


class FrameError(Exception):
    pass


class Link:
    """One side of the framed link: a size field (2 or 4 bytes), a check
    word (checksum or sequence number), an XTEA block holding the inner
    length, and for server frames an optional raw-deflate payload that
    continues one stream, each frame ending at a sync flush without its
    4-byte marker."""

    def __init__(self):
        self.checksum = False
        self.sequenced = False
        self.xtea = False
        self.big_packets = False
        self.compress = False
        self.key = (0, 0, 0, 0)
        self.sequence = 0
        self.deflater = zlib.compressobj(6, zlib.DEFLATED, -15)

    def size_field(self, size):
        return struct.pack("<I" if self.big_packets else "<H", size)

    def size_width(self):
        return 4 if self.big_packets else 2

    def deflate(self, payload):
        data = self.deflater.compress(payload) + self.deflater.flush(zlib.Z_SYNC_FLUSH)
        if not data.endswith(b"\x00\x00\xff\xff"):
            raise FrameError("sync flush without its marker")
        return data[:-4]

    def encipher(self, payload):
        block = self.size_field(len(payload)) + payload
        block += b"\x00" * (-len(block) % 8)
        return xtea_encipher(block, self.key)

    def server_frame(self, payload):
        body = self.deflate(payload) if self.compress else payload
        if self.xtea:
            body = self.encipher(body)
        if self.sequenced:
            word = 0xC0000000 if self.compress else self.sequence
            self.sequence += 1
            body = struct.pack("<I", word) + body
        elif self.checksum:
            word = 0 if self.compress else zlib.adler32(body)
            body = struct.pack("<I", word) + body
        return self.size_field(len(body)) + body

    def client_frame(self, payload):
        """What the client sends, for the self-check."""
        body = self.encipher(payload) if self.xtea else payload
        if self.sequenced:
            body = struct.pack("<I", self.sequence) + body
            self.sequence += 1
        elif self.checksum:
            body = struct.pack("<I", zlib.adler32(body)) + body
        return self.size_field(len(body)) + body

    def client_payload(self, body):
        """The payload of a client frame's body (what follows its size field)."""
        if self.sequenced or self.checksum:
            if len(body) < 4:
                raise FrameError("frame shorter than its check word")
            word = struct.unpack_from("<I", body)[0]
            body = body[4:]
            if not self.sequenced and word != zlib.adler32(body):
                raise FrameError("bad checksum")
        if self.xtea:
            if len(body) % 8:
                raise FrameError("enciphered body of %d bytes" % len(body))
            plain = xtea_decipher(body, self.key)
            width = self.size_width()
            inner = int.from_bytes(plain[:width], "little")
            if inner + width > len(plain):
                raise FrameError("inner length %d past the block" % inner)
            body = plain[width:width + inner]
        return body


# ---------------------------------------------------------------- messages

class Message:
    """A server message: little-endian integers, u16-counted strings."""

    def __init__(self):
        self.data = bytearray()

    def u8(self, v):
        self.data += struct.pack("<B", v & 0xFF)
        return self

    def u16(self, v):
        self.data += struct.pack("<H", v & 0xFFFF)
        return self

    def u32(self, v):
        self.data += struct.pack("<I", v & MASK)
        return self

    def string(self, text):
        raw = text.encode("latin-1") if isinstance(text, str) else bytes(text)
        self.u16(len(raw))
        self.data += raw
        return self

    def double(self, value, precision=3):
        self.u8(precision)
        return self.u32(round(value * 10 ** precision) + 0x7FFFFFFF)

    def raw(self, data):
        self.data += data
        return self

    def bytes(self):
        return bytes(self.data)


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise FrameError("message ends after %d bytes" % len(self.data))
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def string(self):
        return self.take(self.u16()).decode("latin-1")

    def rest(self):
        return self.take(len(self.data) - self.at)


class Game:
    """The feature set and protocol version both ends agree on."""

    def __init__(self, protocol, features):
        self.protocol = protocol
        self.features = set(features)

    def has(self, feature):
        return feature in self.features

    # Server messages, by opcode.
    def login(self, player_id=0x10000001, beat=50, report_bugs=1):
        m = Message().u8(23).u32(player_id).u16(beat)
        if self.has(36):
            m.double(857.36).double(261.29).double(-4795.01)
        m.u8(report_bugs)
        if self.protocol >= 1054:
            m.u8(0)
        if self.protocol >= 1058:
            m.u8(0)
        if self.has(73):
            m.string("http://store.example").u16(25)
        if self.has(89):
            m.u8(0)
            if self.protocol >= 1215:
                m.u8(0)
        return m.bytes()

    def pending_game(self):
        return bytes([10])

    def enter_game(self):
        return bytes([15])

    def world_light(self, intensity=250, colour=215):
        return Message().u8(130).u8(intensity).u8(colour).bytes()

    def login_error(self, text):
        return Message().u8(20).string(text).bytes()

    def login_advice(self, text):
        return Message().u8(21).string(text).bytes()

    def login_wait(self, text, seconds):
        return Message().u8(22).string(text).u8(seconds).bytes()

    def update_needed(self, text):
        return Message().u8(17).string(text).bytes()

    def login_token(self, unknown):
        return Message().u8(24).u8(0 if unknown else 1).bytes()

    def challenge(self):
        return Message().u8(31).u32(CHALLENGE_TIMESTAMP).u8(CHALLENGE_RANDOM).bytes()

    def server_ping(self):
        return bytes([29 if self.has(24) else 30])

    def ping_back(self):
        return bytes([30 if self.has(24) else 29])

    def new_ping_back(self, ping_id):
        return Message().u8(64).u32(ping_id).bytes()


def decode_login(game, payload, rsa_key):
    """The login packet's fields as the record's text."""
    r = Reader(payload)
    fields = []
    if r.u8() != 10:
        raise FrameError("login packet without opcode 10")
    fields.append("os=%d" % r.u16())
    fields.append("protocol=%d" % r.u16())
    if game.has(64):
        fields.append("clientVersion=%d" % r.u32())
    if game.has(89) and game.protocol >= 1240:
        fields.append("versionText=%s" % r.string())
    if game.has(65):
        fields.append("contentRevision=%d" % r.u16())
    if game.has(62):
        r.u8()
    enciphered = game.has(63)
    # In clear the blocks are the packet's own bytes, one after the other.
    block = Reader(rsa_block(r, rsa_key)) if enciphered else r
    if block.u8() != 0:
        raise FrameError("login block does not start with 0")
    key = None
    if enciphered:
        key = tuple(block.u32() for _ in range(4))
        block.u8()
    if game.has(69):
        fields.append("sessionKey=%s" % block.string())
        fields.append("character=%s" % block.string())
    else:
        if game.has(2):
            fields.append("account=%s" % block.string())
        else:
            fields.append("accountNumber=%d" % block.u32())
        fields.append("character=%s" % block.string())
        fields.append("password=%s" % block.string())
        if game.has(67):
            fields.append("token=%s" % block.string())
    if game.has(3):
        fields.append("challenge=%d:%d" % (block.u32(), block.u8()))
    name = block.string()
    if name == CLIENT_NAME:
        fields.append("client=%s" % name)
        fields.append("version=%d" % block.u16())
    else:
        fields.append("extended=%s" % name)
    if enciphered:
        if any(block.rest()):
            raise FrameError("login block padding is not zero")
        fields.append("xtea=on")
    if game.has(103):
        platform = Reader(rsa_block(r, rsa_key)) if enciphered else r
        platform.u8()
        user, cpu, memory = platform.string(), platform.string(), platform.u32()
        macs = [platform.string() for _ in range(platform.u8())]
        fields.append("platform=%s/%s/%d/%s" % (user, cpu, memory, ",".join(macs)))
    if not enciphered and not game.has(103) and r.at != len(payload):
        raise FrameError("login packet has %d bytes more" % (len(payload) - r.at))
    if block.at != len(block.data):
        raise FrameError("login block has %d bytes more" % (len(block.data) - block.at))
    return "login " + " ".join(fields), key


def rsa_block(reader, rsa_key):
    n, _, d = rsa_key
    size = (n.bit_length() + 7) // 8
    cipher = int.from_bytes(reader.take(size), "big")
    plain = pow(cipher, d, n).to_bytes(size, "big")
    if plain[0] != 0:
        raise FrameError("RSA block does not start with a zero byte")
    return plain


def read_key(path):
    with open(path) as lines:
        numbers = [int(line) for line in lines if line.strip() and not line.startswith("#")]
    return tuple(numbers[:3])


# ---------------------------------------------------------------- session

class Closed(Exception):
    pass


class UnexpectedLogin(Exception):
    pass


class Session:
    """The server's side of one client: the login exchange, then the
    scenario's steps. Reads answer the client's pings unless silenced."""

    def __init__(self, sock, game, rsa_key, record, record_lock):
        self.sock = sock
        self.game = game
        self.rsa_key = rsa_key
        self.record = record
        self.record_lock = record_lock
        self.link = Link()
        self.answer_pings = True
        self.pending = b""

    def note(self, line):
        with self.record_lock:
            self.record.write(line + "\n")
            self.record.flush()

    # Raw socket work.
    def recv_exact(self, n, deadline):
        while len(self.pending) < n:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("nothing from the client in time")
            self.sock.settimeout(remaining)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                raise TimeoutError("nothing from the client in time")
            except ConnectionError:
                data = b""
            if not data:
                raise Closed()
            self.pending += data
        part, self.pending = self.pending[:n], self.pending[n:]
        return part

    def send(self, payload):
        self.sock.sendall(self.link.server_frame(payload))

    def read_message(self, deadline):
        width = self.link.size_width()
        size = int.from_bytes(self.recv_exact(width, deadline), "little")
        return self.link.client_payload(self.recv_exact(size, deadline))

    def read_one(self, deadline):
        """One client message: recorded, pings answered; its payload."""
        payload = self.read_message(deadline)
        if not payload:
            self.note("empty")
            return payload
        self.note(("%02x %s" % (payload[0], payload[1:].hex())).rstrip())
        if self.answer_pings:
            if payload[0] == 29:
                self.send(self.game.ping_back())
            elif payload[0] == 64 and len(payload) >= 5:
                self.send(self.game.new_ping_back(struct.unpack_from("<I", payload, 1)[0]))
        return payload

    # Steps.
    def login(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        game, link = self.game, self.link
        if game.has(82):
            line = b""
            while not line.endswith(b"\n"):
                line += self.recv_exact(1, deadline)
            self.note("prelogin " + line[:-1].decode("latin-1"))
        link.big_packets = game.has(110)
        link.checksum = game.has(1)
        if game.has(3):
            self.send(game.challenge())
        try:
            text, key = decode_login(game, self.read_message(deadline), self.rsa_key)
        except FrameError as error:
            raise UnexpectedLogin(error)
        self.note(text)
        if key is not None:
            link.key = key
            link.xtea = True
        link.compress = game.has(111)
        link.sequenced = game.has(88)

    def wait_for(self, opcode, timeout=5.0):
        deadline = time.monotonic() + timeout
        while True:
            payload = self.read_one(deadline)
            if payload and payload[0] == opcode:
                return payload

    def start_game(self):
        if self.game.has(35):
            self.send(self.game.pending_game())
            self.wait_for(15)
            self.send(self.game.enter_game())
            self.send(self.game.login())
        else:
            self.send(self.game.login() + self.game.world_light())

    def serve(self, timeout=30.0):
        """Reads (and answers, unless silenced) until the client leaves."""
        deadline = time.monotonic() + timeout
        try:
            while True:
                self.read_one(deadline)
        except Closed:
            pass

    def silent(self, timeout=30.0):
        self.answer_pings = False
        self.serve(timeout)


# ---------------------------------------------------------------- scenarios

def scenario_game(s):
    """Login, the game start, then pings answered until the client leaves."""
    s.login()
    s.start_game()
    s.serve()


def scenario_pings(s):
    """As game, with a server ping the client must answer."""
    s.login()
    s.start_game()
    s.send(s.game.server_ping())
    s.wait_for(30)
    s.serve()


def scenario_silent(s):
    """The game starts, then the server never writes again."""
    s.login()
    s.start_game()
    s.silent()


def scenario_partial(s):
    """The game starts, then the server sends a frame short of its last
    three bytes ("partial SIZE" notes the body's size) and never writes again."""
    s.login()
    s.start_game()
    frame = s.link.server_frame(s.game.world_light(126) * 4)
    s.sock.sendall(frame[:-3])
    s.note("partial %d" % (len(frame) - s.link.size_width()))
    s.silent()


def scenario_close(s):
    """The game starts, then the server closes the connection."""
    s.login()
    s.start_game()
    s.wait_for(160)


def scenario_logout(s):
    """The game starts; the server closes once the client logs out."""
    s.login()
    s.start_game()
    s.wait_for(20, timeout=30.0)


def scenario_world(s):
    """A small world described, a creature walking two tiles and its updates,
    the player's step east with its strip and its way down a floor; then a
    world light of intensity 123 marks the end, and the server's picture of
    what the client sees goes into the record ("world ..." lines)."""
    s.login()
    s.start_game()
    world = worldbuilders.small_world(s.game, Message)
    s.send(world.map_description((100, 100, 7)))
    s.send(world.creature_health(world.rat, 55) + world.creature_speed(world.rat, 300))
    s.send(world.creature_move(world.rat, (104, 100, 7)))
    s.send(world.creature_move(world.rat, (105, 100, 7)))
    s.send(world.creature_move(world.player, (101, 100, 7)) + world.map_move("east"))
    s.send(world.creature_move(world.player, (100, 99, 8)) + world.floor_change(up=False))
    s.send(s.game.world_light(123))
    for line in world.expectation() + worldbuilders.creature_lines(world):
        s.note("world " + line)
    s.note("world end")
    s.serve()


WIRE_STEPS = {3: "north", 1: "east", 7: "south", 5: "west"}


def read_new_walk(payload):
    """Opcode 69: walk counter, predictive-cancel counter, start, walk mode, the wire codes."""
    r = Reader(payload[1:])
    counter, cancels = r.u32(), r.u32()
    start = (r.u16(), r.u16(), r.u8())
    mode = r.u8()
    codes = list(r.take(r.u16()))
    return counter, cancels, start, mode, codes


def scenario_walking(s):
    """With the new walking (feature 90): the client pre-walks two steps
    north; the server confirms the first and refuses the second (opcode 69).
    Then the path of the client's auto-walk is walked step by step. Each
    walk message is noted as "walk counter cancels x y z mode codes..."."""
    s.login()
    s.start_game()
    world = worldbuilders.small_world(s.game, Message)
    s.send(world.map_description((100, 100, 7)))

    def player_step(direction):
        x, y, z = world.find(world.player)
        dx, dy = {"north": (0, -1), "east": (1, 0), "south": (0, 1), "west": (-1, 0)}[direction]
        s.send(world.creature_move(world.player, (x + dx, y + dy, z)) + world.map_move(direction))

    def next_walk():
        walk = read_new_walk(s.wait_for(69))
        counter, cancels, start, mode, codes = walk
        s.note("walk %d %d %d %d %d %d %s" % ((counter, cancels) + start + (mode, " ".join(map(str, codes)))))
        return walk

    next_walk()
    next_walk()
    player_step("north")
    s.send(Message().u8(69).u8(2).bytes())
    s.note("refused")

    for code in next_walk()[4]:
        player_step(WIRE_STEPS[code])
    s.note("walked %d %d %d" % world.find(world.player))
    s.serve()


def scenario_road(s):
    """The example world (roadbuilders): the map around the player (its
    grounds noted as "ground x y id") and the server's own ping; then each
    step is confirmed ("walked x y z"), each "say" ("said TEXT") said back
    as the player's talk, as a game server does, and answered by the guard,
    until the client logs out ("logout"), when the server closes."""
    s.login()
    s.start_game()
    world = roadbuilders.example_world(s.game, Message)
    s.send(world.map_description(roadbuilders.CENTRE))
    for line in roadbuilders.ground_lines(world):
        s.note(line)
    s.send(s.game.server_ping())
    # Long enough for a person at the example's keyboard.
    deadline = time.monotonic() + 1800.0
    while True:
        payload = s.read_one(deadline)
        if not payload:
            continue
        if payload[0] in roadbuilders.STEPS:
            step_player(s, world, roadbuilders.STEPS[payload[0]])
            s.note("walked %d %d %d" % world.find(world.player))
        elif payload[0] == 150:
            text = roadbuilders.read_say(payload)
            s.note("said %s" % text)
            s.send(roadbuilders.talk(world, world.player, text))
            s.send(roadbuilders.talk(world, world.guard, "Hello, %s!" % world.player.name))
        elif payload[0] == 20:
            s.note("logout")
            return


def scenario_api(s):
    """The small world, then container 2 opened (apibuilders); once the
    client asks to close it (opcode 135) it is closed and extended opcodes
    are enabled, in one message. Every client message is recorded until the
    client leaves."""
    s.login()
    s.start_game()
    world = worldbuilders.small_world(s.game, Message)
    s.send(world.map_description((100, 100, 7)))
    s.send(apibuilders.bag_of_coins_and_stone(world))
    s.wait_for(135, timeout=30.0)
    s.send(apibuilders.close_container(world, 2) + chatbuilders.extended_opcode(world, 0, ""))
    s.serve()


def scenario_player(s):
    """The own character after the game start: a statistics message, eight
    skills (skill i at level 10 + i, base 10 + i, 20 + i percent), a bag in
    inventory slot 3 and container 0, a "backpack" holding 25 coins and a
    stone; then a world light of intensity 124 marks the end."""
    s.login()
    s.start_game()
    world = worldbuilders.World(s.game, Message)
    ids = playerbuilders.item_ids()
    Item = worldbuilders.Item
    s.send(playerbuilders.player_stats(world, playerbuilders.Stats()))
    s.send(playerbuilders.player_skills(world, [(10 + i, 10 + i, 20 + i) for i in range(8)]))
    s.send(playerbuilders.inventory_item(world, 3, Item(ids["bag"])))
    s.send(playerbuilders.open_container(world, 0, Item(ids["bag"]), "backpack", 20,
                                         [Item(ids["coins"], 25), Item(ids["stone"])]))
    s.send(s.game.world_light(124))
    s.note("player sent")
    s.serve()


def step_player(s, world, direction):
    """The server moves the player one square and sends the strip that comes into view."""
    x, y, z = world.find(world.player)
    dx, dy = {"north": (0, -1), "east": (1, 0), "south": (0, 1), "west": (-1, 0)}[direction]
    s.send(world.creature_move(world.player, (x + dx, y + dy, z)) + world.map_move(direction))


def scenario_classic_walking(s):
    """Without the new walking: the client pre-walks two steps north (opcode
    101 each); the server confirms the first and refuses the second with 181.
    The client's auto-walk path (opcode 100) is noted as "path codes..." and
    walked step by step. What the client sends afterwards is only recorded."""
    s.login()
    s.start_game()
    world = worldbuilders.small_world(s.game, Message)
    s.send(world.map_description((100, 100, 7)))
    s.wait_for(101)
    s.wait_for(101)
    step_player(s, world, "north")
    s.send(Message().u8(181).u8(0).bytes())
    s.note("refused")
    path = s.wait_for(100)
    codes = list(path[2:2 + path[1]])
    s.note("path " + " ".join(map(str, codes)))
    for code in codes:
        step_player(s, world, WIRE_STEPS[code])
    s.note("walked %d %d %d" % world.find(world.player))
    s.serve()


def scenario_counted_walk(s):
    """With the new walking: the server sets the walk counter to 20 (opcode
    71) and cancels a step the client never made (opcode 70), then notes
    "counted"; the client's next walk message is noted as in walking."""
    s.login()
    s.start_game()
    world = worldbuilders.small_world(s.game, Message)
    s.send(world.map_description((100, 100, 7)))
    s.send(Message().u8(71).u32(20).u8(70).u16(90).u16(90).u8(7).u8(0).bytes())
    s.note("counted")
    counter, cancels, start, mode, codes = read_new_walk(s.wait_for(69))
    s.note("walk %d %d %d %d %d %d %s" % ((counter, cancels) + start + (mode, " ".join(map(str, codes)))))
    s.serve()


def scenario_chat(s):
    """Talk in three modes (say at the player's position, a channel message
    on channel 5, a private message), a channel list and a damage message at
    (101, 100, 7) with two numbers; then a world light of intensity 125
    marks the end."""
    s.login()
    s.start_game()
    world = worldbuilders.World(s.game, Message)
    s.send(chatbuilders.talk(world, "ann lee", chatbuilders.SAY, "hello", pos=(100, 100, 7), level=8))
    s.send(chatbuilders.talk(world, "Bob", chatbuilders.CHANNEL, "selling", channel=5, level=20))
    s.send(chatbuilders.talk(world, "Cid", chatbuilders.PRIVATE_FROM, "psst", level=30))
    s.send(chatbuilders.channel_list(world, [(5, "Trade"), (7, "Help")]))
    s.send(chatbuilders.damage(world, (101, 100, 7), (30, 180), (12, 30), "A rat loses 42 hitpoints."))
    s.send(s.game.world_light(125))
    s.note("chat sent")
    s.serve()


def scenario_extended(s):
    """The server opens the extended-opcode channel, waits for the client's
    extended opcode (noted as "extended OPCODE BUFFER") and answers with
    opcode 7 and "pong:" followed by the client's buffer."""
    s.login()
    s.start_game()
    world = worldbuilders.World(s.game, Message)
    s.send(chatbuilders.extended_opcode(world, 0, "enable"))
    opcode, buffer = chatbuilders.read_extended_opcode(s.wait_for(50))
    s.note("extended %d %s" % (opcode, buffer))
    s.send(chatbuilders.extended_opcode(world, 7, "pong:" + buffer))
    s.serve()


def scenario_feature_switch(s):
    """With speaker levels (feature 46): a talk with a u16 level, then the
    server switches on feature 83 in the middle of a message, whose second
    command is a talk with a u32 level; a world light of intensity 126 marks
    the end."""
    s.login()
    s.start_game()
    world = worldbuilders.World(s.game, Message)
    s.send(chatbuilders.talk(world, "Ann", chatbuilders.YELL, "before", pos=(100, 100, 7), level=20))
    switch = chatbuilders.features(world, [(83, True)])
    s.send(switch + chatbuilders.talk(world, "Ann", chatbuilders.YELL, "after", pos=(100, 100, 7), level=70000))
    s.send(s.game.world_light(126))
    s.note("switch sent")
    s.serve()


FLOOD_ADDS = 48000
FLOOD_ADDS_PER_MESSAGE = 4000


def scenario_container_flood(s):
    """The small world and bag 2 (8 slots), then FLOOD_ADDS stones added at
    slot 0 in messages of FLOOD_ADDS_PER_MESSAGE, then a server ping (noted
    as "flood sent" once written); pings answered until the client leaves."""
    s.login()
    s.start_game()
    world = worldbuilders.small_world(s.game, Message)
    s.send(world.map_description((100, 100, 7)))
    s.send(apibuilders.bag_of_coins_and_stone(world))
    stone = worldbuilders.Item(playerbuilders.item_ids()["stone"])
    add = world.message().u8(112).u8(2)
    if world.has(40):
        add.u16(0)
    world.item(add, stone, tooltip=True)
    for _ in range(FLOOD_ADDS // FLOOD_ADDS_PER_MESSAGE):
        s.send(add.bytes() * FLOOD_ADDS_PER_MESSAGE)
    s.send(s.game.server_ping())
    s.note("flood sent")
    s.serve()


# How long a flood scenario sends (--flood-seconds).
flood_seconds = 3.0
FLOOD_MESSAGES_PER_FRAME = 2000


def effect_message(pos, effect_id=1):
    """Opcode 131: a magic effect without a shader."""
    return Message().u8(131).string("").u16(pos[0]).u16(pos[1]).u8(pos[2]).u8(effect_id).bytes()


def animated_text_message(pos, text, colour=180):
    """Opcode 132: an animated text without a shader."""
    return Message().u8(132).u16(pos[0]).u16(pos[1]).u8(pos[2]).u8(colour).string(text).string("").bytes()


def flood_frames(s, world, kind):
    """The server frames a flood of that kind cycles through, each of
    FLOOD_MESSAGES_PER_FRAME messages spread over the tiles around the player."""
    cx, cy, cz = world.find(world.player)
    spots = [(cx + dx, cy + dy, cz) for dy in range(-5, 6) for dx in range(-7, 8)]

    def effects():
        return b"".join(effect_message(spots[i % len(spots)]) for i in range(FLOOD_MESSAGES_PER_FRAME))

    def texts():
        # Numbers of two colours alternate, so that only some merge.
        return b"".join(animated_text_message(spots[i % len(spots)], str(i % 97), 180 + i % 2)
                        for i in range(FLOOD_MESSAGES_PER_FRAME))

    def creatures():
        guard = world.guard
        home = world.find(guard)
        away = (home[0], home[1] + 1, home[2])
        parts = []
        for i in range(FLOOD_MESSAGES_PER_FRAME // 4):
            parts.append(world.creature_health(guard, 10 + i % 90))
            parts.append(world.creature_speed(guard, 200 + i % 50))
            parts.append(world.creature_move(guard, away if i % 2 == 0 else home))
            parts.append(world.creature_health(world.player, 50 + i % 50))
        return b"".join(parts)

    def speech():
        return b"".join(chatbuilders.talk(world, "Guard", chatbuilders.SAY, "flood %d" % i, pos=spots[i % len(spots)])
                        for i in range(FLOOD_MESSAGES_PER_FRAME))

    build = {"effects": [effects], "texts": [texts], "creatures": [creatures],
             "mixed": [effects, texts, creatures, speech]}[kind]
    # The frames repeat byte for byte: no checksum, sequence or compression varies them.
    return [s.link.server_frame(make()) for make in build]


def flood(kind):
    def run(s):
        """The example world, then frames of one kind (flood_frames) sent
        as fast as the socket takes them for flood_seconds ("flood start"
        and "flood end N frames" noted); then pings answered until the
        client leaves."""
        s.login()
        s.start_game()
        world = roadbuilders.example_world(s.game, Message)
        s.send(world.map_description(roadbuilders.CENTRE))
        frames = flood_frames(s, world, kind)
        s.note("flood start")
        sent = 0
        end = time.monotonic() + flood_seconds
        while time.monotonic() < end:
            try:
                s.sock.sendall(frames[sent % len(frames)])
            except ConnectionError:
                raise Closed()
            sent += 1
        s.note("flood end %d frames" % sent)
        s.serve(timeout=300.0)
    return run


# Creatures of one server frame in the new-creature flood.
NEW_CREATURES_PER_FRAME = 300
FIRST_NEW_CREATURE_ID = 0x40100000


def new_creature_frames(s, world):
    """Endless server frames of NEW_CREATURES_PER_FRAME creatures the client
    never heard of, ids counting up from FIRST_NEW_CREATURE_ID, each with a
    name and outfit colours of its own: each frame adds its creatures to the
    squares around the player, two at most on a square (opcode 106), and
    takes those of the frame before off again by id (108), so that a frame
    drawn in between shows them. Each creature's bytes are one template with
    its id, name and colours put in: the frames come as fast as the cipher
    allows."""
    assert not world.has(19), "the additions carry no stack position"
    cx, cy, cz = world.find(world.player)
    spots = [(cx + dx, cy + dy, cz) for dy in range(-5, 6) for dx in range(-7, 8) if (dx, dy) != (0, 0)]
    colours = bytes((11, 22, 33, 44))
    probe = worldbuilders.Creature(FIRST_NEW_CREATURE_ID, new_creature_name(FIRST_NEW_CREATURE_ID), 1,
                                   worldbuilders.Outfit(look_type=roadbuilders.GUARD_LOOK, head=11, body=22, legs=33, feet=44))
    creature = world.message()
    world.creature(creature, probe)
    creature = creature.bytes()
    # Marker 97 and the id to forget come first, then the creature's id.
    id_at, name_at = 6, creature.index(probe.name.encode("latin-1"))
    colours_at = creature.index(colours, name_at)
    assert creature[id_at:id_at + 4] == struct.pack("<I", probe.id) and creature.count(colours) == 1
    after_id, after_name, after_colours = (creature[id_at + 4:name_at], creature[name_at + len(probe.name):colours_at],
                                           creature[colours_at + 4:])
    slots = []
    for i in range(NEW_CREATURES_PER_FRAME):
        x, y, z = spots[i % len(spots)]
        slots.append(world.message().u8(106).u16(x).u16(y).u8(z).bytes() + creature[:id_at])
    pack = struct.Struct("<I").pack
    remove = world.message().u8(108).u16(0xFFFF).bytes()

    def added(slot, creature_id):
        outfit = bytes((creature_id % 133, creature_id // 133 % 133, creature_id // 17689 % 133, creature_id // 7 % 133))
        return b"".join((slots[slot], pack(creature_id), after_id, new_creature_name(creature_id).encode("latin-1"),
                         after_name, outfit, after_colours))

    first = FIRST_NEW_CREATURE_ID
    previous = range(0)
    while True:
        ids = range(first, first + NEW_CREATURES_PER_FRAME)
        first += NEW_CREATURES_PER_FRAME
        parts = [remove + pack(i) for i in previous]
        parts += [added(slot, i) for slot, i in enumerate(ids)]
        previous = ids
        yield NEW_CREATURES_PER_FRAME, s.link.server_frame(b"".join(parts))


def new_creature_name(creature_id):
    """One length for every id."""
    return "Newcomer %08x" % creature_id


def scenario_flood_new_creatures(s):
    """The example world, then new_creature_frames sent as fast as the
    socket takes them for flood_seconds ("flood start" and "flood end N
    frames C creatures" noted); then pings answered until the client leaves."""
    s.login()
    s.start_game()
    world = roadbuilders.example_world(s.game, Message)
    s.send(world.map_description(roadbuilders.CENTRE))
    s.note("flood start")
    frames = creatures = 0
    end = time.monotonic() + flood_seconds
    for count, frame in new_creature_frames(s, world):
        if time.monotonic() >= end:
            break
        try:
            s.sock.sendall(frame)
        except ConnectionError:
            raise Closed()
        frames += 1
        creatures += count
    s.note("flood end %d frames %d creatures" % (frames, creatures))
    s.serve(timeout=300.0)


def scenario_features_off(s):
    """Opcode 67 turns the RSA login (63) off and the platform block (103)
    on; once the client asks to stop (opcode 105) the server closes the
    connection."""
    s.login()
    s.start_game()
    world = worldbuilders.World(s.game, Message)
    s.send(chatbuilders.features(world, [(63, False), (103, True)]))
    s.note("features sent")
    s.wait_for(105, timeout=10.0)


def login_phase(*messages):
    def run(s):
        s.login()
        for build in messages:
            s.send(build(s.game))
        s.serve()
    return run


SCENARIOS = {
    "game": scenario_game,
    "pings": scenario_pings,
    "silent": scenario_silent,
    "partial": scenario_partial,
    "close": scenario_close,
    "logout": scenario_logout,
    "world": scenario_world,
    "walking": scenario_walking,
    "road": scenario_road,
    "api": scenario_api,
    "player": scenario_player,
    "classic_walking": scenario_classic_walking,
    "counted_walk": scenario_counted_walk,
    "chat": scenario_chat,
    "extended": scenario_extended,
    "feature_switch": scenario_feature_switch,
    "container_flood": scenario_container_flood,
    "features_off": scenario_features_off,
    "flood_effects": flood("effects"),
    "flood_texts": flood("texts"),
    "flood_creatures": flood("creatures"),
    "flood_mixed": flood("mixed"),
    "flood_new_creatures": scenario_flood_new_creatures,
    "login_error": login_phase(lambda g: g.login_error("Wrong password.")),
    "login_advice": login_phase(lambda g: g.login_advice("Mind the stairs.")),
    "login_wait": login_phase(lambda g: g.login_wait("Too many players online.", 7)),
    "update_needed": login_phase(lambda g: g.update_needed("13.40")),
    "login_token": login_phase(lambda g: g.login_token(True), lambda g: g.login_token(False)),
    "login_only": login_phase(),
}


def run_session(session, scenario):
    try:
        SCENARIOS[scenario](session)
    except Closed:
        session.note("closed")
    except Exception as error:  # the test reads the reason in the record
        session.note("error %s: %s" % (type(error).__name__, error))
    finally:
        session.sock.close()
    session.note("end")


def turn_away_others(listener, game, rsa_key, record, record_lock):
    """Every client after the first is another program's: what it sent
    goes into the record as an error, and it is closed."""
    while True:
        try:
            sock, _ = listener.accept()
        except OSError:
            return
        lines = []
        other = Session(sock, game, rsa_key, record, record_lock)
        other.note = lines.append
        try:
            other.login(timeout=2.0)
        except Exception as error:
            lines.append("%s: %s" % (type(error).__name__, error))
        finally:
            sock.close()
        with record_lock:
            if record.closed:
                return
            record.write("error UnexpectedLogin: another client on the port: %s\n" % "; ".join(lines))
            record.flush()


def main(argv):
    global flood_seconds
    parser = argparse.ArgumentParser()
    parser.add_argument("--protocol", type=int, required=True)
    parser.add_argument("--features", default="")
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    parser.add_argument("--key", required=True)
    parser.add_argument("--record", required=True)
    # After its first session the server takes the next client, until it is stopped.
    parser.add_argument("--sessions-until-stopped", action="store_true")
    parser.add_argument("--flood-seconds", type=float, default=3.0)
    args = parser.parse_args(argv)
    flood_seconds = args.flood_seconds
    features = [int(f) for f in args.features.split(",") if f]
    game = Game(args.protocol, features)
    rsa_key = read_key(args.key)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print(listener.getsockname()[1], flush=True)
    listener.settimeout(30)
    with open(args.record, "w") as record:
        record_lock = threading.Lock()
        while True:
            try:
                sock, _ = listener.accept()
            except socket.timeout:
                record.write("error no client\n")
                return 1
            # Later clients come when a person asks for them.
            listener.settimeout(None)
            if not args.sessions_until_stopped:
                break
            run_session(Session(sock, game, rsa_key, record, record_lock), args.scenario)
        threading.Thread(target=turn_away_others, args=(listener, game, rsa_key, record, record_lock), daemon=True).start()
        run_session(Session(sock, game, rsa_key, record, record_lock), args.scenario)
        listener.shutdown(socket.SHUT_RDWR)
        record_lock.acquire()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
