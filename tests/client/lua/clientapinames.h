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
    g_things = {},
    g_houses = {},
    g_towns = {},
    g_sprites = { "loadSpr", "unload", "isLoaded", "getSprSignature", "getSpritesCount", "setHDMode",
                  "getOffsetFactor" },
    g_map = {},
    g_creatures = {},
    g_game = {},
    g_healthBars = {},
    g_minimapManager = {},
  },
  classes = {
    ProtocolGame = { base = "Protocol", statics = { "create" }, methods = {} },
    Container = { base = "LuaObject", statics = {}, methods = {} },
    Thing = { base = "LuaObject", statics = {}, methods = {} },
    House = { base = "LuaObject", statics = { "create" }, methods = {} },
    Spawn = { base = "LuaObject", statics = { "create" }, methods = {} },
    Town = { base = "LuaObject", statics = { "create" }, methods = {} },
    CreatureType = { base = "LuaObject", statics = { "create" }, methods = {} },
    Creature = { base = "Thing", statics = { "create" }, methods = {} },
    ItemType = { base = "LuaObject", statics = {}, methods = {} },
    ThingType = { base = "LuaObject", statics = { "create" }, methods = {} },
    Item = { base = "Thing", statics = { "create", "createVkb" }, methods = {} },
    Effect = { base = "Thing", statics = { "create" }, methods = {} },
    Missile = { base = "Thing", statics = { "create" }, methods = {} },
    StaticText = { base = "Thing", statics = { "create" }, methods = {} },
    AnimatedText = { base = "Thing", statics = {}, methods = {} },
    Player = { base = "Creature", statics = {}, methods = {} },
    Npc = { base = "Creature", statics = {}, methods = {} },
    Monster = { base = "Creature", statics = {}, methods = {} },
    LocalPlayer = { base = "Player", statics = {}, methods = {} },
    Tile = { base = "LuaObject", statics = {}, methods = {} },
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
