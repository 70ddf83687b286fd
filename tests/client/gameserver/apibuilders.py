"""Messages of the script API's server tests: opening and closing a
container window (opcodes 110 and 111), written over a World's item layout,
and the switch that enables extended opcodes."""

import os

import worldbuilders


def open_container(world, container_id, item, name, capacity, has_parent, items):
    """Opcode 110 without the paging fields (feature 34 off)."""
    m = world.message().u8(110).u8(container_id)
    world.item(m, item, tooltip=True)
    m.string(name).u8(capacity).u8(1 if has_parent else 0)
    m.u8(len(items))
    for entry in items:
        world.item(m, entry, tooltip=True)
    return m.bytes()


def close_container(world, container_id):
    return world.message().u8(111).u8(container_id).bytes()


def extended_opcodes_enabled(world):
    """Opcode 50 with extended opcode 0: the client may send its own from now on."""
    return world.message().u8(50).u8(0).string("").bytes()


def item_ids():
    """{name: client id} of the test world's items."""
    ids = {}
    for line in open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "worldthings.txt")):
        words = line.split()
        if words and words[0] == "item":
            ids[words[1]] = int(words[2])
    return ids


def bag_of_coins_and_stone(world):
    """Container 2: a bag named "bag" of 8 slots, opened inside another
    container, holding 7 coins and a stone."""
    ids = item_ids()
    return open_container(world, 2, worldbuilders.Item(ids["bag"]), "bag", 8, True,
                          [worldbuilders.Item(ids["coins"], 7), worldbuilders.Item(ids["stone"])])
