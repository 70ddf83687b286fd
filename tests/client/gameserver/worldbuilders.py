"""The world's server messages: map descriptions, strips, floor changes,
tiles with their things, empty-tile runs, creature records and updates.

Written from the wire layouts. The item flags come from worldthings.txt
beside this file, the description the client's test thing types are made
from too.
"""
import os
import struct

SKIP = 0xFF00


def load_things(path=None):
    """{client id: set of flags}, with the type counts under 'counts'."""
    path = path or os.path.join(os.path.dirname(os.path.abspath(__file__)), "worldthings.txt")
    items, counts = {}, {}
    for line in open(path):
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if words[0] == "item":
            flags = set()
            for flag in words[3:]:
                key, _, value = flag.partition("=")
                if key == "phases":
                    if int(value) > 1:
                        flags.add("animated")
                else:
                    flags.add(key)
            items[int(words[2])] = flags
        else:
            counts[words[0]] = int(words[1])
    return items, counts


class Item:
    def __init__(self, id, count=1, shader="", quick_loot=0, tooltip="", attributes=(), tier=None, timed=None,
                 rarity=0, upgrade=0):
        self.id, self.count, self.shader = id, count, shader
        self.quick_loot, self.tooltip, self.attributes = quick_loot, tooltip, list(attributes)
        self.tier, self.timed, self.rarity, self.upgrade = tier, timed, rarity, upgrade


class Outfit:
    def __init__(self, look_type=1, look_type_ex=0, head=0, body=0, legs=0, feet=0, addons=0, mount=0, wings=0, aura=0,
                 shader="", health_bar=0, mana_bar=0):
        self.__dict__.update(locals())
        del self.__dict__["self"]


class Creature:
    """A creature as the server knows it; `known` once the client was told of it."""

    def __init__(self, id, name, kind, outfit=None, health=100, speed=220, direction=2, remove_id=0):
        self.id, self.name, self.kind = id, name, kind
        self.outfit = outfit or Outfit()
        self.health, self.speed, self.direction, self.remove_id = health, speed, direction, remove_id
        self.known = False
        self.light = (0, 0)
        self.skull = self.shield = self.star = 0
        self.unpass = 1


class World:
    """Tiles by position (lists of Item and Creature, in stack order), the
    message layouts of one protocol version and feature set, and the area
    around a centre that the client is aware of."""

    def __init__(self, game, message, aware=(8, 11, 9, 10)):
        self.game = game
        self.message = message
        self.items, self.counts = load_things()
        self.tiles = {}
        self.top, self.right, self.bottom, self.left = aware
        self.centre = None

    def has(self, feature):
        return self.game.has(feature)

    # ------------------------------------------------------------ things
    def item(self, m, item, tooltip=False, with_id=True):
        flags = self.items.get(item.id, set())
        if with_id:
            m.u16(item.id)
        m.string(item.shader)
        if self.has(41) and not self.has(89):
            m.u8(0)
        if "stackable" in flags:
            (m.u16 if self.has(108) else m.u8)(item.count)
        elif "fluid" in flags or "splash" in flags:
            m.u8(item.count)
        elif "container" in flags and (self.has(89) or self.has(123)):
            m.u8(1 if item.quick_loot else 0)
            if item.quick_loot:
                m.u32(item.quick_loot)
        if self.has(15) and "animated" in flags:
            m.u8(0)
        if self.has(93) and tooltip:
            m.string(item.tooltip)
        if self.has(126):
            m.u16(len(item.attributes))
            for key, value in item.attributes:
                m.u16(key).raw(struct.pack("<Q", value))
        if item.tier is None:
            m.u8(0)
        else:
            m.u8(1).u8(item.tier)
        if item.timed is None:
            m.u8(0)
        else:
            charges, timed, value = item.timed
            m.u8(1).u8(charges).u8(timed).raw(struct.pack("<Q", value))
        m.u8(item.rarity).u8(item.upgrade)

    def outfit(self, m, o, head_only=False):
        (m.u16 if self.has(42) else m.u8)(o.look_type)
        if o.look_type:
            m.u8(o.head).u8(o.body).u8(o.legs).u8(o.feet)
            if self.has(44):
                m.u8(o.addons)
        else:
            m.u16(o.look_type_ex)
        if head_only:
            return
        if self.has(12):
            m.u16(o.mount)
        if self.has(104):
            m.u16(o.wings).u16(o.aura)
        if self.has(106):
            m.string(o.shader)
        if self.has(113):
            m.u16(o.health_bar).u16(o.mana_bar)

    def creature(self, m, c):
        """Marker 97 the first time the client hears of it, 98 after."""
        protocol = self.game.protocol
        marker = 98 if c.known else 97
        m.u16(marker)
        if marker == 97:
            m.u32(c.remove_id).u32(c.id)
            if self.has(89) and protocol >= 1252:
                m.u8(0)
            if protocol >= 910:
                m.u8(c.kind)
            if self.has(89) and c.kind == 3:
                m.u32(0)
            m.string(c.name)
        else:
            m.u32(c.id)
        m.u8(c.health)
        if self.has(122):
            m.u8(0)
        m.u8(c.direction)
        self.outfit(m, c.outfit)
        m.u8(c.star).u8(c.light[0]).u8(c.light[1]).u16(c.speed).string("")
        if self.has(89) and protocol >= 1240:
            m.u8(0)
        m.u8(c.skull).u8(c.shield)
        if self.has(14) and marker == 97:
            m.u8(0)
        if self.has(41):
            m.u8(0)
            if self.has(89) and protocol >= 1215:
                m.u8(0)
        if self.has(54):
            m.u8(0)
        if self.has(41):
            m.u8(255)
            (m.u8 if self.has(89) else m.u16)(0)
        if protocol >= 854 or self.has(86):
            m.u8(c.unpass)
        c.known = True

    def thing(self, m, thing):
        if isinstance(thing, Creature):
            self.creature(m, thing)
        else:
            self.item(m, thing)

    # ------------------------------------------------------------ areas
    def tile_things(self, m, things):
        """A tile that holds things, without its end marker."""
        if self.has(90):
            m.u16(0).u8(0)
        if self.has(13) and not self.has(89):
            m.u16(0)
        for thing in things[:256]:
            self.thing(m, thing)

    def floor(self, m, x, y, z, width, height, offset, run):
        """One floor of an area, columns outside, rows inside. `run` is the
        open marker carried from the floor before: None when the next tile
        starts a record, else the number of empty tiles counted after the
        record whose end marker is still to come (runs cross floors)."""
        for nx in range(width):
            for ny in range(height):
                pos = ((x + offset + nx) & 0xFFFF, (y + offset + ny) & 0xFFFF, z & 0xFF)
                things = self.tiles.get(pos)
                if not things:
                    if run is None:
                        run = 0
                    else:
                        run += 1
                        if run == 0xFF:
                            m.u16(SKIP | run)
                            run = None
                    continue
                if run is not None:
                    m.u16(SKIP | run)
                self.tile_things(m, things)
                # A tile of 256 things ends without a marker.
                run = None if len(things) >= 256 else 0
        return run

    def area(self, m, x, y, z, width, height):
        """The floors of a full description around centre floor z."""
        floors = range(7, -1, -1) if z <= 7 else range(z - 2, min(z + 2, 15) + 1)
        run = None
        for nz in floors:
            run = self.floor(m, x, y, nz, width, height, z - nz, run)
        self.end_run(m, run)

    def floors(self, m, x, y, width, height, plan):
        """Several floors of (floor, offset), one run across them."""
        run = None
        for nz, offset in plan:
            run = self.floor(m, x, y, nz, width, height, offset, run)
        self.end_run(m, run)

    @staticmethod
    def end_run(m, run):
        if run is not None:
            m.u16(SKIP | run)

    # ------------------------------------------------------------ messages
    def size(self):
        return self.left + self.right + 1, self.top + self.bottom + 1

    def map_description(self, centre):
        x, y, z = centre
        self.centre = centre
        m = self.game_message(100).u16(x).u16(y).u8(z)
        width, height = self.size()
        self.area(m, x - self.left, y - self.top, z, width, height)
        return m.bytes()

    def map_move(self, direction):
        """Opcodes 101 to 104 from the current centre (sent in the message with feature 31)."""
        x, y, z = self.centre
        width, height = self.size()
        opcode, centre, strip = {
            "north": (101, (x, y - 1, z), (x - self.left, y - 1 - self.top, width, 1)),
            "east": (102, (x + 1, y, z), (x + 1 + self.right, y - self.top, 1, height)),
            "south": (103, (x, y + 1, z), (x - self.left, y + 1 + self.bottom, width, 1)),
            "west": (104, (x - 1, y, z), (x - 1 - self.left, y - self.top, 1, height)),
        }[direction]
        m = self.game_message(opcode)
        if self.has(31):
            m.u16(x).u16(y).u8(z)
        self.centre = centre
        sx, sy, sw, sh = strip
        self.area(m, sx, sy, z, sw, sh)
        return m.bytes()

    def floor_change(self, up):
        """Opcode 190 (up) or 191 (down) from the current centre."""
        x, y, z = self.centre
        m = self.game_message(190 if up else 191)
        if self.has(31):
            m.u16(x).u16(y).u8(z)
        width, height = self.size()
        if up:
            z -= 1
            self.centre = (x + 1, y + 1, z)
            plan = [(f, 8 - f) for f in range(5, -1, -1)] if z == 7 else [(z - 2, 3)] if z > 7 else []
        else:
            z += 1
            self.centre = (x - 1, y - 1, z)
            plan = [(8, -1), (9, -2), (10, -3)] if z == 8 else [(z + 2, -3)] if 9 <= z <= 13 else []
        if plan:
            self.floors(m, x - self.left, y - self.top, width, height, plan)
        return m.bytes()

    def place(self, pos, thing):
        self.tiles.setdefault(pos, []).append(thing)

    def find(self, creature):
        for pos, things in self.tiles.items():
            if creature in things:
                return pos
        return None

    def creature_move(self, creature, to):
        """Opcode 109 by creature id; the server's tiles follow."""
        frm = self.find(creature)
        self.tiles[frm].remove(creature)
        if not self.tiles[frm]:
            del self.tiles[frm]
        self.place(to, creature)
        m = self.game_message(109).u16(0xFFFF).u32(creature.id).u16(to[0]).u16(to[1]).u8(to[2])
        if self.has(90):
            m.u16(0)
        return m.bytes()

    def creature_health(self, creature, health):
        creature.health = health
        m = self.game_message(140).u32(creature.id).u8(health)
        if self.has(122):
            m.u8(0)
        return m.bytes()

    def creature_speed(self, creature, speed, base=None):
        creature.speed = speed
        m = self.game_message(143).u32(creature.id)
        if self.game.protocol >= 1059:
            m.u16(base if base is not None else speed)
        return m.u16(speed).bytes()

    def game_message(self, opcode):
        return self.message().u8(opcode)

    # ------------------------------------------------------------ expectations
    def aware_positions(self):
        """The positions the client is aware of around the centre."""
        x, y, z = self.centre
        width, height = self.size()
        floors = range(0, 8) if z <= 7 else range(z - 2, min(z + 2, 15) + 1)
        for nz in floors:
            offset = z - nz
            for nx in range(width):
                for ny in range(height):
                    yield (x - self.left + offset + nx, y - self.top + offset + ny, nz)

    def expectation(self):
        """One line per aware position: "tile x y z" and its things as
        "i:id:count" or "c:id", sorted."""
        lines = []
        for pos in self.aware_positions():
            things = []
            for thing in self.tiles.get(pos, []):
                if isinstance(thing, Creature):
                    things.append("c:%d" % thing.id)
                else:
                    flags = self.items.get(thing.id, set())
                    counted = flags & {"stackable", "fluid", "splash"}
                    things.append("i:%d:%d" % (thing.id, thing.count if counted else 1))
            lines.append("tile %d %d %d %s" % (pos + (",".join(sorted(things)),)))
        return lines


# ---------------------------------------------------------------- the test world

PLAYER_ID = 0x10000001
RAT_ID = 0x40000010
TRADER_ID = 0x80000020


def small_world(game, message):
    """Ground on floor 7 with a few items, some tiles above and below, the
    player, a monster and an NPC; centred on (100, 100, 7)."""
    world = World(game, message)
    ids = {}
    for line in open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "worldthings.txt")):
        words = line.split()
        if words and words[0] == "item":
            ids[words[1]] = int(words[2])
    for x in range(86, 116):
        for y in range(88, 113):
            world.place((x, y, 7), Item(ids["sand"] if (x * 7 + y) % 11 == 0 else ids["grass"]))
            if (x + y) % 3 == 0 and x < 112:
                world.place((x, y, 8), Item(ids["grass"]))
    world.place((102, 101, 7), Item(ids["coins"], 25))
    world.place((99, 103, 7), Item(ids["vial"], 3))
    world.place((104, 96, 7), Item(ids["bag"]))
    world.place((97, 99, 7), Item(ids["torch"]))
    world.place((106, 104, 7), Item(ids["wall"]))
    world.place((106, 104, 7), Item(ids["stone"]))
    world.place((112, 95, 7), Item(ids["coins"], 7))
    world.place((112, 97, 7), Item(ids["pool"], 2))
    world.place((95, 95, 6), Item(ids["sand"]))
    world.place((100, 100, 6), Item(ids["arch"]))
    world.place((113, 100, 6), Item(ids["stone"]))
    world.place((95, 95, 9), Item(ids["stone"]))
    world.player = Creature(PLAYER_ID, "Ann", 0, Outfit(look_type=3, head=10, body=20, legs=30, feet=40))
    world.rat = Creature(RAT_ID, "Rat", 1, Outfit(look_type=5), speed=180)
    world.trader = Creature(TRADER_ID, "Trader", 2, Outfit(look_type=0, look_type_ex=ids["stone"]))
    world.place((100, 100, 7), world.player)
    world.place((103, 100, 7), world.rat)
    world.place((98, 97, 7), world.trader)
    return world


def creature_lines(world):
    lines = []
    for pos, things in sorted(world.tiles.items()):
        for thing in things:
            if isinstance(thing, Creature):
                lines.append("creature %d %d %d %d %d %d" % ((thing.id,) + pos + (thing.health, thing.speed)))
    return lines
