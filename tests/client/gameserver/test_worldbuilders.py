"""Self-check of the world builders: the empty-tile runs cover exactly the
area's tiles, across floors, and tiles keep their things."""
import struct
import unittest

import gameserver
import worldbuilders


def tiles_of(data, total, item_size):
    """Walks an area as a reader does: (index, things) of each tile read,
    for things that are items of item_size bytes after their u16 id."""
    at, skip, read = 0, 0, []
    for index in range(total):
        if skip:
            skip -= 1
            continue
        things = 0
        while True:
            value = struct.unpack_from("<H", data, at)[0]
            if value >= 0xFF00:
                at += 2
                skip = value & 0xFF
                break
            at += 2 + item_size
            things += 1
        if things:
            read.append((index, things))
    return read, at, skip


class WorldBuilders(unittest.TestCase):
    def setUp(self):
        self.world = worldbuilders.World(gameserver.Game(1100, []), gameserver.Message, aware=(1, 1, 1, 1))
        self.stone = [i for i, flags in self.world.items.items() if not flags][0]
        # A plain item without features: id, empty shader, tier and timed flags, rarity, upgrade.
        self.item_size = 2 + 4

    def area(self, centre_z):
        m = gameserver.Message()
        self.world.area(m, 10, 10, centre_z, 3, 3)
        return m.bytes()

    def test_empty_area_is_runs_only(self):
        data = self.area(7)
        read, used, left = tiles_of(data, 72, self.item_size)
        self.assertEqual(read, [])
        self.assertEqual(used, len(data))
        self.assertEqual(left, 0)

    def test_runs_cross_floors_and_tiles_keep_their_things(self):
        # Floor 7 first (offset 0), then floor 6 (offset 1): tile 3 of floor 7 and tile 1 of floor 6.
        self.world.place((11, 10, 7), worldbuilders.Item(self.stone))
        self.world.place((11, 12, 6), worldbuilders.Item(self.stone))
        self.world.place((11, 12, 6), worldbuilders.Item(self.stone))
        data = self.area(7)
        read, used, left = tiles_of(data, 72, self.item_size)
        self.assertEqual(read, [(3, 1), (10, 2)])
        self.assertEqual(used, len(data))
        self.assertEqual(left, 0)

    def test_long_runs_are_split_at_256_tiles(self):
        m = gameserver.Message()
        self.world.left = self.world.right = 15  # 31 x 3 tiles a floor, 744 on eight floors
        self.world.area(m, 0, 0, 7, 31, 3)
        read, used, left = tiles_of(m.bytes(), 31 * 3 * 8, self.item_size)
        self.assertEqual((read, used, left), ([], len(m.bytes()), 0))
        self.assertEqual(len(m.bytes()), 2 * 3)

    def test_floor_changes_read_the_tables_floors(self):
        cases = [(True, 8, 6), (True, 9, 1), (True, 6, 0), (False, 7, 3), (False, 9, 1), (False, 13, 0)]
        for up, z, floors in cases:
            self.world.centre = (100, 100, z)
            data = self.world.floor_change(up)
            read, used, left = tiles_of(data[1:], floors * 9, self.item_size)
            self.assertEqual(used, len(data) - 1, (up, z))
            self.assertEqual(self.world.centre[2], z - 1 if up else z + 1)


if __name__ == "__main__":
    unittest.main()
