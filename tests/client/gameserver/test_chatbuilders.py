"""Self-check of the chat builders: mode bytes and the layouts that follow them."""
import unittest

import chatbuilders
import gameserver
import worldbuilders


class ChatBuilders(unittest.TestCase):
    def world(self, protocol=1100, features=()):
        return worldbuilders.World(gameserver.Game(protocol, list(features)), gameserver.Message)

    def test_mode_bytes(self):
        cases = [(1100, 9, 9), (1100, 10, 11), (1100, 18, 19), (1100, 19, 21), (1100, 40, 42), (1100, 41, 43),
                 (1100, 50, 20), (1100, 51, 10), (1093, 21, 23)]
        for protocol, mode, wire in cases:
            self.assertEqual(chatbuilders.mode_byte(protocol, mode), wire, (protocol, mode))
        with self.assertRaises(ValueError):
            chatbuilders.mode_byte(1093, 41)
        with self.assertRaises(ValueError):
            chatbuilders.mode_byte(1054, 1)

    def test_talk_layouts(self):
        say = chatbuilders.talk(self.world(), "Ann", chatbuilders.SAY, "hi", pos=(1, 2, 7))
        self.assertEqual(say, bytes([170, 3, 0]) + b"Ann" + bytes([1, 1, 0, 2, 0, 7, 2, 0]) + b"hi" + bytes([0, 0]))
        channel = chatbuilders.talk(self.world(1100, [46, 83]), "Ann", chatbuilders.CHANNEL, "", channel=5, level=70000)
        self.assertEqual(channel, bytes([170, 3, 0]) + b"Ann" + (70000).to_bytes(4, "little") + bytes([7, 5, 0, 0, 0, 0, 0]))

    def test_feature_switch_changes_the_world(self):
        world = self.world(1100, [46])
        switch = chatbuilders.features(world, [(83, True), (46, False)])
        self.assertEqual(switch, bytes([67, 2, 0, 83, 1, 46, 0]))
        self.assertTrue(world.has(83))
        self.assertFalse(world.has(46))

    def test_extended_opcode_read_back(self):
        self.assertEqual(chatbuilders.read_extended_opcode(bytes([50, 3, 4, 0]) + b"ping"), (3, "ping"))


if __name__ == "__main__":
    unittest.main()
