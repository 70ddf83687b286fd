"""The own character's server messages: statistics, skills, inventory items
and open containers, written from the wire layouts under the feature set
and protocol version of a World (see worldbuilders)."""
import os
import struct


def item_ids():
    """{name: client id} of the test world's items."""
    ids = {}
    for line in open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "worldthings.txt")):
        words = line.split()
        if words and words[0] == "item":
            ids[words[1]] = int(words[2])
    return ids


class Stats:
    """The values of one statistics message (capacities in hundredths)."""

    def __init__(self, health=185, max_health=185, free_capacity=40000, total_capacity=40000, experience=4200,
                 level=8, level_percent=37, mana=35, max_mana=35, magic_level=2, base_magic_level=1,
                 magic_level_percent=11, soul=100, stamina=2520, base_speed=220, regeneration=60, offline_training=720):
        self.__dict__.update(locals())
        del self.__dict__["self"]


def player_stats(world, s):
    """Opcode 160."""
    m = world.message().u8(160)
    wide = m.u32 if world.has(28) else m.u16
    wide(s.health)
    wide(s.max_health)
    (m.u32 if world.has(6) else m.u16)(s.free_capacity)
    if world.has(8) and not world.has(89):
        m.u32(s.total_capacity)
    if world.has(7):
        m.raw(struct.pack("<Q", s.experience))
    else:
        m.u32(s.experience)
    (m.u32 if world.has(83) else m.u16)(s.level)
    m.u8(s.level_percent)
    if world.has(66):
        if world.game.protocol > 1096:
            m.u16(0)
            if not world.has(89):
                m.u16(0)
            m.u16(0).u16(0).u16(0)
        else:
            m.double(0)
    wide(s.mana)
    wide(s.max_mana)
    if not world.has(89):
        (m.u16 if world.has(79) else m.u8)(s.magic_level)
        if world.has(9):
            m.u8(s.base_magic_level)
        m.u8(s.magic_level_percent)
    (m.u16 if world.has(84) else m.u8)(s.soul)
    if world.has(43):
        m.u16(s.stamina)
    if world.has(9):
        m.u16(s.base_speed)
    if world.has(10):
        m.u16(s.regeneration)
    if world.has(20):
        m.u16(s.offline_training)
        if world.game.protocol >= 1097:
            m.u16(0).u8(0)
    return m.bytes()


def player_skills(world, skills, magic=(0, 0, 0), total_capacity=0):
    """Opcode 161: skills is a list of (level, base level, percent), 14 with
    feature 76, else 8; magic is (level, base, percent) for the new layout."""
    m = world.message().u8(161)
    new_layout = world.has(89)
    if new_layout:
        m.u16(magic[0]).u16(magic[1]).u16(0).u16(magic[2])
    for index, (level, base, percent) in enumerate(skills):
        (m.u16 if world.has(29) else m.u8)(level)
        if world.has(9):
            (m.u16 if world.has(53) else m.u8)(base)
        if index < 8:
            if new_layout:
                m.u16(0).u16(percent)
            else:
                m.u8(percent)
    if new_layout:
        m.u32(total_capacity).u32(0)
    return m.bytes()


def inventory_item(world, slot, item):
    """Opcode 120."""
    m = world.message().u8(120).u8(slot)
    world.item(m, item, tooltip=True)
    return m.bytes()


def open_container(world, container_id, item, name, capacity, items, has_parent=False):
    """Opcode 110, one page holding all the items."""
    m = world.message().u8(110).u8(container_id)
    world.item(m, item, tooltip=True)
    m.string(name).u8(capacity).u8(1 if has_parent else 0)
    if world.has(89) and world.game.protocol >= 1220:
        m.u8(0)
    if world.has(40):
        m.u8(1).u8(0).u16(len(items)).u16(0)
    m.u8(len(items))
    for each in items:
        world.item(m, each, tooltip=True)
    return m.bytes()
