#pragma once

// The names of the game's script API, one entry per owner: its kind, its Lua
// base and statics for a class, and its own bound names. Each owner's rows
// are added here as they are bound (a name bound twice is listed once). An
// owner marked unregistered is known but not yet part of the build: the
// check wants it absent, so its registration must drop the mark.
inline const char* const clientApiNames = R"(
return {
  own = true,
  globals = { "getOutfitColor", "getAngleFromPos", "getDirectionFromPos" },
  singletons = {
    g_things = { "loadDat", "loadVkb", "loadXml", "loadVkml", "isDatLoaded", "isVkbLoaded", "getDatSignature",
                 "getContentRevision", "getThingType", "getItemType", "getThingTypes", "findItemTypeByClientId",
                 "findItemTypeByName", "findItemTypesByName", "findItemTypesByString", "findItemTypeByCategory",
                 "findThingTypeByAttr", "getMarketCategories" },
    g_houses = { "clear", "load", "save", "getHouse", "getHouseByName", "addHouse", "removeHouse", "getHouseList",
                 "filterHouses", "sort" },
    g_towns = { "getTown", "getTownByName", "addTown", "removeTown", "getTowns", "sort" },
    g_sprites = { "loadSpr", "unload", "isLoaded", "getSprSignature", "getSpritesCount", "setHDMode",
                  "getOffsetFactor" },
    g_map = { "isLookPossible", "isCovered", "isCompletelyCovered", "addThing", "getThing", "removeThingByPos",
              "removeThing", "colorizeThing", "removeThingColor", "clean", "cleanTile", "cleanTexts", "getTile",
              "getOrCreateTile", "getTiles", "setCentralPosition", "getCentralPosition", "getCreatureById",
              "getCreatureByName", "removeCreatureById", "getSpectators", "getSpectatorsInRange",
              "getSpectatorsInRangeEx", "getSpectatorsByPattern", "findPath", "loadVkbm", "saveVkbm", "loadQlnm",
              "saveQlnm", "getHouseFile", "setHouseFile", "getSpawnFile", "setSpawnFile", "createTile", "setWidth",
              "setHeight", "getSize", "setDescription", "getDescriptions", "clearDescriptions", "setShowZone",
              "setShowZones", "setZoneColor", "setZoneOpacity", "getZoneOpacity", "getZoneColor", "showZones",
              "showZone", "setForceShowAnimations", "isForcingAnimations", "isShowingAnimations", "setShowAnimations",
              "findItemsById", "getAwareRange", "findEveryPath", "getMinimapColor", "isPatchable", "isWalkable",
              "checkSightLine", "isSightClear" },
    g_creatures = { "getCreatures", "getCreatureByName", "getCreatureByLook", "getSpawn", "getSpawnForPlacePos",
                    "addSpawn", "loadMonsters", "loadNpcs", "loadSingleCreature", "loadSpawns", "saveSpawns",
                    "isLoaded", "isSpawnLoaded", "clear", "clearSpawns", "getSpawns", "deleteSpawn" },
    g_game = {},
    g_healthBars = {},
    g_minimapManager = {},
  },
  classes = {
    ProtocolGame = { base = "Protocol", statics = { "create" }, methods = {} },
    Container = { base = "LuaObject", statics = {}, methods = {} },
    Thing = { base = "LuaObject", statics = {}, methods = {} },
    House = { base = "LuaObject", statics = { "create" }, methods = {
      "setId", "getId", "setName", "getName", "setTownId", "getTownId", "setTile", "getTile", "setEntry", "getEntry",
      "addDoor", "removeDoor", "removeDoorById", "setSize", "getSize", "setRent", "getRent" } },
    Spawn = { base = "LuaObject", statics = { "create" }, methods = {
      "setRadius", "getRadius", "setCenterPos", "getCenterPos", "addCreature", "removeCreature", "getCreatures" } },
    Town = { base = "LuaObject", statics = { "create" }, methods = {
      "setId", "setName", "setPos", "setTemplePos", "getId", "getName", "getPos", "getTemplePos" } },
    CreatureType = { base = "LuaObject", statics = { "create" }, methods = {
      "setName", "setOutfit", "setSpawnTime", "getName", "getOutfit", "getSpawnTime", "cast" } },
    Creature = { base = "Thing", statics = { "create" }, methods = {} },
    ItemType = { base = "LuaObject", statics = {}, methods = {} },
    ThingType = { base = "LuaObject", statics = { "create" }, methods = {
      "getId", "getClothSlot", "getCategory", "getSize", "getWidth", "getHeight", "getDisplacement",
      "getDisplacementX", "getDisplacementY", "getExactSize", "getRealSize", "getLayers", "getNumPatternX",
      "getNumPatternY", "getNumPatternZ", "getAnimationPhases", "getGroundSpeed", "getMaxTextLength", "getLight",
      "getMinimapColor", "getLensHelp", "getElevation", "isGround", "isGroundBorder", "isOnBottom", "isOnTop",
      "isContainer", "isStackable", "isForceUse", "isMultiUse", "isWritable", "isChargeable", "isWritableOnce",
      "isFluidContainer", "isSplash", "isNotWalkable", "isNotMoveable", "blockProjectile", "isNotPathable",
      "setPathable", "isPickupable", "isHangable", "isHookSouth", "isHookEast", "isRotateable", "hasLight",
      "isDontHide", "isTranslucent", "hasDisplacement", "hasElevation", "isLyingCorpse", "isAnimateAlways",
      "hasMiniMapColor", "hasLensHelp", "isFullGround", "isIgnoreLook", "isCloth", "isMarketable", "getMarketData",
      "isUsable", "isWrapable", "isUnwrapable", "isTopEffect", "getSprites", "hasAttribute" } },
    Item = { base = "Thing", statics = { "create", "createVkb" }, methods = {} },
    Effect = { base = "Thing", statics = { "create" }, methods = {} },
    Missile = { base = "Thing", statics = { "create" }, methods = {} },
    StaticText = { base = "Thing", statics = { "create" }, methods = {} },
    AnimatedText = { base = "Thing", statics = {}, methods = {} },
    Player = { base = "Creature", statics = {}, methods = {} },
    Npc = { base = "Creature", statics = {}, methods = {} },
    Monster = { base = "Creature", statics = {}, methods = {} },
    LocalPlayer = { base = "Player", statics = {}, methods = {} },
    Tile = { base = "LuaObject", statics = {}, methods = {
      "clean", "addThing", "getThing", "getThings", "getEffect", "getEffects", "getItems", "getThingStackPos",
      "getThingCount", "getTopThing", "removeThing", "getTopLookThing", "getTopLookThingEx", "getTopUseThing",
      "getTopCreature", "getTopCreatureEx", "getTopMoveThing", "getTopMultiUseThing", "getTopMultiUseThingEx",
      "getPosition", "getDrawElevation", "getCreatures", "getGround", "isWalkable", "isHouseTile", "isFullGround",
      "isFullyOpaque", "isLookPossible", "isBlockingProjectile", "hasCreature", "hasBlockingCreature", "isEmpty",
      "isClickable", "isPathable", "overwriteMinimapColor", "select", "unselect", "isSelected", "remFlag", "setFlag",
      "setFlags", "getFlags", "hasFlag", "getElevation", "hasElevation", "isBlocking", "canShoot", "setWidget",
      "getWidget", "removeWidget", "setText", "getText", "setTimer", "getTimer", "setFill" } },
    UIItem = { base = "UIWidget", statics = { "create" }, methods = {
      "setItemId", "setItemCount", "setItemSubType", "setItemVisible", "setItem", "setVirtual", "setShowCount",
      "setRealFluidId", "setItemShader", "clearItem", "getItemId", "getItemCount", "getItemSubType",
      "getItemCountOrSubType", "getItem", "isVirtual", "isItemVisible" } },
    UISprite = { base = "UIWidget", statics = { "create" }, methods = {
      "setSpriteId", "clearSprite", "getSpriteId", "setSpriteColor", "hasSprite" } },
    UICreature = { base = "UIWidget", statics = { "create" }, methods = {
      "setCreature", "setOutfit", "setFixedCreatureSize", "getCreature", "getOutfit", "isFixedCreatureSize",
      "setAutoRotating", "setDirection", "getDirection", "setScale", "getScale", "setAnimate", "isAnimating",
      "setCenter", "setOldScaling" } },
    UIMap = { base = "UIWidget", statics = { "create" }, methods = {
      "drawSelf", "movePixels", "setZoom", "zoomIn", "zoomOut", "followCreature", "setCameraPosition",
      "setMaxZoomIn", "setMaxZoomOut", "setMultifloor", "lockVisibleFloor", "unlockVisibleFloor",
      "setVisibleDimension", "setDrawFlags", "setDrawTexts", "setDrawNames", "setDrawGuildNames",
      "setDrawHealthBars", "setDrawHealthBarsOnTop", "setDrawLights", "setDrawManaBar", "setDrawPlayerBars",
      "setAnimated", "setKeepAspectRatio", "setMinimumAmbientLight", "setLimitVisibleRange", "setFloorFading",
      "setCrosshair", "setShader", "isMultifloor", "isDrawingTexts", "isDrawingNames", "isDrawingGuildNames",
      "isDrawingHealthBars", "isDrawingHealthBarsOnTop", "isDrawingLights", "isDrawingManaBar",
      "isLimitVisibleRangeEnabled", "isAnimating", "isKeepAspectRatioEnabled", "getVisibleDimension",
      "getFollowingCreature", "getDrawFlags", "getCameraPosition", "getPosition", "getPositionOffset", "getTile",
      "getMaxZoomIn", "getMaxZoomOut", "getZoom", "getMinimumAmbientLight", "getShader", "hasLight" } },
    UIMinimap = { base = "UIWidget", statics = { "create" }, methods = {
      "zoomIn", "zoomOut", "toggleType", "setZoom", "setMixZoom", "setMaxZoom", "setCameraPosition", "floorUp",
      "floorDown", "getTilePosition", "getTileRect", "getCameraPosition", "getMinZoom", "getMaxZoom", "getZoom",
      "getScale", "setShader", "getShader", "anchorPosition", "fillPosition", "centerInPosition" } },
    UIProgressRect = { base = "UIWidget", statics = { "create" }, methods = {
      "setPercent", "getPercent" } },
    UIGraph = { base = "UIWidget", statics = { "create" }, methods = {
      "addValue", "clear", "setLineWidth", "setCapacity", "setTitle", "setShowLabels" } },
    UIMapAnchorLayout = { base = "UIAnchorLayout", statics = {}, methods = {} },
  },
}
)";
