"""Messages of the script API's server tests: a container window to open,
and its close (opcode 111), written over a World's item layout."""

import playerbuilders
import worldbuilders


def close_container(world, container_id):
    return world.message().u8(111).u8(container_id).bytes()


def bag_of_coins_and_stone(world):
    """Container 2: a bag named "bag" of 8 slots, opened inside another
    container, holding 7 coins and a stone."""
    ids = playerbuilders.item_ids()
    Item = worldbuilders.Item
    return playerbuilders.open_container(world, 2, Item(ids["bag"]), "bag", 8,
                                         [Item(ids["coins"], 7), Item(ids["stone"])], has_parent=True)
