#!/usr/bin/env python3
"""Writes the example's recorded session and the public half of the
scripted game server's test key, both built from the test server's own
message builders and key (tests/client/gameserver).

Usage: make_example_session.py RECORD_FILE KEY_FILE

The recording holds the server's messages of a session in the example
world as the client's packet recorder writes them: a line per message,
"<", the milliseconds since the session began and the payload in
hexadecimal. Its last message comes a day later, so the played session
stays open while the example runs.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "client", "gameserver"))

import gameserver  # noqa: E402
import roadbuilders  # noqa: E402

KEY = os.path.join(HERE, "..", "..", "tests", "client", "gameserver", "testkey.txt")
A_DAY = 24 * 60 * 60 * 1000


def session():
    """(milliseconds, payload) of the server's messages."""
    game = gameserver.Game(roadbuilders.PROTOCOL, roadbuilders.FEATURES)
    world = roadbuilders.example_world(game, gameserver.Message)
    return [
        (0, game.login() + game.world_light()),
        (0, world.map_description(roadbuilders.CENTRE)),
        (400, roadbuilders.talk(world, world.guard, "Welcome to Velda.")),
        (A_DAY, game.world_light()),
    ]


def write(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    write(argv[0], "".join("< %d %s\n" % (millis, payload.hex()) for millis, payload in session()))
    n, e, _ = gameserver.read_key(KEY)
    write(argv[1], "# The public half of the test game server's key: n, e in decimal.\n%d\n%d\n" % (n, e))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
