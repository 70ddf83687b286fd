"""What the server says: talk, channel lists, server text messages with
damage numbers, extended opcodes and feature switches, written from the wire
layouts under the feature set and protocol version of a World (see
worldbuilders). Message modes are the client's mode numbers; each builder
writes the version's wire byte."""

SAY, WHISPER, YELL, PRIVATE_FROM, CHANNEL = 1, 2, 3, 4, 7
DAMAGE_DEALT = 21
POSITION_MODES = {1, 2, 3, 9, 11, 34, 35, 43, 44, 51}
CHANNEL_MODES = {6, 7, 8, 13}


def mode_byte(protocol, mode):
    """The wire byte of a mode from protocol 1055 on."""
    if protocol < 1055:
        raise ValueError("mode bytes are written from protocol 1055 on")
    if mode <= 9:
        return mode
    if mode <= 18:
        return mode + 1
    if mode <= 40:
        return mode + 2
    explicit = {50: 20, 51: 10}
    if protocol >= 1094:
        explicit[41] = 43
    if mode not in explicit:
        raise ValueError("mode %d has no byte at protocol %d" % (mode, protocol))
    return explicit[mode]


def position(m, pos):
    x, y, z = pos
    m.u16(x).u16(y).u8(z)


def talk(world, name, mode, text, pos=None, channel=0, level=0, statement=0):
    """Opcode 170."""
    m = world.message().u8(170)
    if world.has(45):
        m.u32(statement)
    m.string(name)
    if statement and world.has(89) and world.game.protocol > 1240:
        m.u8(0)
    if world.has(46):
        (m.u32 if world.has(83) else m.u16)(level)
    m.u8(mode_byte(world.game.protocol, mode))
    if mode in POSITION_MODES:
        position(m, pos)
    elif mode in CHANNEL_MODES:
        m.u16(channel)
    elif mode == 47:
        m.u32(0)
    m.string(text).string("")
    return m.bytes()


def channel_list(world, channels):
    """Opcode 171: (id, name) pairs."""
    m = world.message().u8(171).u8(len(channels))
    for channel_id, name in channels:
        m.u16(channel_id).string(name)
    return m.bytes()


def damage(world, pos, first, second, text, font=""):
    """Opcode 180 in mode 21: first and second are (value, colour byte)."""
    m = world.message().u8(180).u8(mode_byte(world.game.protocol, DAMAGE_DEALT))
    position(m, pos)
    for value, colour in (first, second):
        m.u32(value).u8(colour)
    if world.has(127):
        m.string(font)
    m.string(text).string("")
    return m.bytes()


def extended_opcode(world, opcode, buffer):
    """Opcode 50; extended opcode 0 opens the channel."""
    return world.message().u8(50).u8(opcode).string(buffer).bytes()


def features(world, pairs):
    """Opcode 67: (feature, on) pairs; the world reads its later messages under them."""
    m = world.message().u8(67).u16(len(pairs))
    for feature, on in pairs:
        m.u8(feature).u8(1 if on else 0)
        if on:
            world.game.features.add(feature)
        else:
            world.game.features.discard(feature)
    return m.bytes()


def read_extended_opcode(payload):
    """Client opcode 50: (opcode, buffer)."""
    if payload[0] != 50:
        raise ValueError("not an extended opcode")
    size = payload[2] | payload[3] << 8
    return payload[1], payload[4:4 + size].decode("latin-1")
