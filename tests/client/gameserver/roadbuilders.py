"""The example world of examples/data (its thing types in
examples/world/things.txt) and the server messages of a session there: the
game start, the map around the player, a guard and its talk.
Both the recording shipped with the example and the live "road" scenario
are built from it.
"""
import os

import chatbuilders
import worldbuilders

HERE = os.path.dirname(os.path.abspath(__file__))
THINGS = os.path.normpath(os.path.join(HERE, "..", "..", "..", "examples", "world", "things.txt"))

PROTOCOL = 772
# The classic ping loop (24) and the RSA-enciphered login with XTEA (63).
FEATURES = (24, 63)
CENTRE = (100, 100, 7)
PLAYER_ID = 0x10000001
GUARD_ID = 0x40000002
# Outfits 1 and 2 of the example's thing types.
PLAYER_LOOK, GUARD_LOOK = 1, 2
# The wire byte of mode "say" at protocol 772.
SAY_BYTE = chatbuilders.mode_byte(PROTOCOL, chatbuilders.SAY)
GROUNDS = ("grass", "sand", "flagstone", "water")


def item_ids(path=THINGS):
    ids = {}
    for line in open(path):
        words = line.split()
        if len(words) >= 3 and words[0] == "item":
            ids[words[1]] = int(words[2])
    return ids


def ground_name(x, y):
    """Neighbours left and right all differ; one row down is two further on."""
    return GROUNDS[(x + 2 * y) % 4]


def example_world(game, message):
    world = worldbuilders.World(game, message)
    world.items, world.counts = worldbuilders.load_things(THINGS)
    ids = item_ids()
    cx, cy, cz = CENTRE
    for x in range(cx - 12, cx + 14):
        for y in range(cy - 10, cy + 11):
            world.place((x, y, cz), worldbuilders.Item(ids[ground_name(x, y)]))
    for y in range(cy - 3, cy + 4):
        world.place((cx - 4, y, cz), worldbuilders.Item(ids["wall"]))
    world.place((cx - 2, cy - 2, cz), worldbuilders.Item(ids["hedge"]))
    world.place((cx + 2, cy + 2, cz), worldbuilders.Item(ids["stone"]))
    world.player = worldbuilders.Creature(PLAYER_ID, "Velda", 0, worldbuilders.Outfit(look_type=PLAYER_LOOK))
    world.guard = worldbuilders.Creature(GUARD_ID, "Guard", 1, worldbuilders.Outfit(look_type=GUARD_LOOK))
    world.place(CENTRE, world.player)
    world.place((cx + 3, cy - 1, cz), world.guard)
    return world


def ground_lines(world):
    """"ground x y id" for the tiles around the player and under it."""
    cx, cy, cz = world.find(world.player)
    return ["ground %d %d %d" % (x, y, world.tiles[(x, y, cz)][0].id)
            for y in range(cy - 1, cy + 2) for x in range(cx - 1, cx + 2)]


def talk(world, creature, text):
    """The creature says the text where it stands."""
    return chatbuilders.talk(world, creature.name, chatbuilders.SAY, text, pos=world.find(creature))


STEPS = {101: "north", 102: "east", 103: "south", 104: "west"}
def read_say(payload):
    """Client opcode 150 in mode "say": the text."""
    if len(payload) < 4 or payload[1] != SAY_BYTE:
        return None
    size = payload[2] | payload[3] << 8
    return payload[4:4 + size].decode("latin-1")
