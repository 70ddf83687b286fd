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
    g_game = { "loginWorld", "setLoginConnectionType", "playRecord", "cancelLogin", "forceLogout",
               "safeLogout", "walk", "autoWalk", "turn", "stop", "look", "move", "moveRaw",
               "moveToParentContainer", "rotate", "wrap", "use", "useWith", "useWithTile", "useInventoryItem",
               "useInventoryItemWith", "findItemInContainers", "open", "openParent", "close",
               "refreshContainer", "attack", "cancelAttack", "follow", "cancelFollow", "cancelAttackAndFollow",
               "talk", "talkChannel", "talkPrivate", "openPrivateChannel", "requestChannels", "joinChannel",
               "leaveChannel", "closeNpcChannel", "openOwnChannel", "inviteToOwnChannel",
               "excludeFromOwnChannel", "partyInvite", "partyJoin", "partyRevokeInvitation",
               "partyPassLeadership", "partyLeave", "partyShareExperience", "requestOutfit", "changeOutfit",
               "addVip", "removeVip", "editVip", "setChaseMode", "setFightMode", "setPVPMode", "setSafeFight",
               "getChaseMode", "getFightMode", "getPVPMode", "getUnjustifiedPoints", "getOpenPvpSituations",
               "isSafeFight", "inspectNpcTrade", "buyItem", "sellItem", "closeNpcTrade", "requestTrade",
               "inspectTrade", "acceptTrade", "rejectTrade", "openRuleViolation", "closeRuleViolation",
               "cancelRuleViolation", "reportBug", "reportRuleViolation", "debugReport", "editText",
               "editList", "requestQuestLog", "requestQuestLine", "equipItem", "equipItemId", "mount",
               "setOutfitExtensions", "requestItemInfo", "ping", "setPingDelay", "canPerformGameAction",
               "canReportBugs", "isOnline", "isLogging", "isDead", "isAttacking", "isFollowing",
               "isConnectionOk", "getPing", "getContainer", "getContainers", "getVips", "getAttackingCreature",
               "getFollowingCreature", "getServerBeat", "getLocalPlayer", "getProtocolGame",
               "getProtocolVersion", "setProtocolVersion", "getCustomProtocolVersion",
               "setCustomProtocolVersion", "getClientVersion", "setClientVersion", "setCustomOs", "getOs",
               "getCharacterName", "getWorldName", "getGMActions", "getFeature", "setFeature", "enableFeature",
               "disableFeature", "resetFeatures", "isGM", "answerModalDialog", "browseField",
               "seekInContainer", "getLastWalkDir", "buyStoreOffer", "requestTransactionHistory",
               "requestStoreOffers", "openStore", "transferCoins", "openTransactionHistory", "preyAction",
               "preyRequest", "applyImbuement", "clearImbuement", "closeImbuingWindow", "setVeldaCoins",
               "getVeldaCoins", "getTransferableVeldaCoins", "getCamPlayer", "getMaxPreWalkingSteps",
               "setMaxPreWalkingSteps", "ignoreServerDirection", "showRealDirection",
               "enableTileThingLuaCallback", "isTileThingLuaCallbackEnabled", "getRecivedPacketsCount",
               "getRecivedPacketsSize" },
    g_healthBars = { "addHealthBackground", "addManaBackground", "getHealthBarPath", "getManaBarPath",
                     "getHealthBarOffset", "getManaBarOffset", "getHealthBarOffsetBar", "getManaBarOffsetBar",
                     "getHealthBarHeight", "getManaBarHeight" },
    g_minimapManager = { "clean", "loadVkmm", "saveVkmm", "saveMinimap", "isHdMod", "setFullMinimapView",
                         "setNormalMinimapView", "isLoaded", "getLoadingProgressPercent" },
  },
  classes = {
    ProtocolGame = { base = "Protocol", statics = { "create" },
                     methods = { "login", "sendExtendedOpcode", "addPosition", "setMapDescription", "setFloorDescription",
                                 "setTileDescription", "getOutfit", "getThing", "getCreature", "getItem",
                                 "getPosition" } },
    Container = { base = "LuaObject", statics = {},
                  methods = { "getItem", "getItems", "getItemsCount", "getSlotPosition", "getName", "getId",
                              "getCapacity", "getContainerItem", "hasParent", "isClosed", "isUnlocked", "hasPages",
                              "getSize", "getFirstIndex" } },
    Thing = { base = "LuaObject", statics = {}, methods = {
      "setId", "setPosition", "getId", "getPosition", "getStackPriority", "getStackPos", "getAnimationPhases",
      "getTile", "setMarked", "isItem", "isMonster", "isNpc", "isCreature", "isEffect", "isMissile", "isPlayer",
      "isLocalPlayer", "isAnimatedText", "isStaticText", "isGround", "isGroundBorder", "isOnBottom", "isOnTop",
      "isContainer", "isForceUse", "isMultiUse", "isRotateable", "isNotMoveable", "isPickupable", "isIgnoreLook",
      "isStackable", "isHookSouth", "isTranslucent", "isFullGround", "isMarketable", "getMarketData", "isUsable",
      "isWrapable", "isUnwrapable", "isTopEffect", "isLyingCorpse", "getParentContainer", "hide", "show", "setHidden",
      "isHidden", "setShader", "getShader", "resetShader"
    } },
    House = { base = "LuaObject", statics = { "create" }, methods = {} },
    Spawn = { base = "LuaObject", statics = { "create" }, methods = {} },
    Town = { base = "LuaObject", statics = { "create" }, methods = {} },
    CreatureType = { base = "LuaObject", statics = { "create" }, methods = {} },
    Creature = { base = "Thing", statics = { "create" }, methods = {
      "getId", "getName", "setName", "setManaPercent", "getManaPercent", "setHealthPercent", "getHealthPercent",
      "getSpeed", "setSpeed", "getBaseSpeed", "setBaseSpeed", "getSkull", "getStar", "getShield", "getEmblem",
      "setStar", "setSkull", "setShield", "setEmblem", "getType", "getIcon", "setOutfit", "getOutfit",
      "setOutfitColor", "getDirection", "getWalkDirection", "getStepDuration", "getStepProgress",
      "getWalkTicksElapsed", "getStepTicksLeft", "setDirection", "setSkullTexture", "setStarTexture",
      "setShieldTexture", "setEmblemTexture", "setTypeTexture", "setIconTexture", "showStaticSquare",
      "hideStaticSquare", "isWalking", "isInvisible", "isDead", "isRemoved", "canBeSeen", "canShoot", "jump",
      "getPrewalkingPosition", "setInformationColor", "resetInformationColor", "setInformationOffset",
      "getInformationOffset", "setText", "getText", "clearText", "setTitle", "setGuildTitleIcon", "clearTitle",
      "getTitle", "isTimedSquareVisible", "getTimedSquareColor", "isStaticSquareVisible", "getStaticSquareColor",
      "hasStarBlink", "hasSkullBlink", "getStarBlinkTicks", "getSkullBlinkTicks", "showSkullTexture",
      "showStarTexture", "hasShieldBlink", "getShieldBlinkTicks", "showShieldTexture", "updateDisplayShield",
      "canDisplayShield", "addTopWidget", "addBottomWidget", "addDirectionalWidget", "removeTopWidget",
      "removeBottomWidget", "removeDirectionalWidget", "getTopWidgets", "getBottomWidgets", "getDirectionalWdigets",
      "clearWidgets", "clearTopWidgets", "clearBottomWidgets", "clearDirectionalWidgets", "setProgressBar",
      "getProgressBarPercent"
    } },
    ItemType = { base = "LuaObject", statics = {}, methods = { "getServerId", "getClientId", "isWritable" } },
    ThingType = { base = "LuaObject", statics = { "create" }, methods = {} },
    Item = { base = "Thing", statics = { "create", "createVkb" }, methods = {
      "clone", "getContainerItems", "getContainerItem", "addContainerItem", "addContainerItemIndexed",
      "removeContainerItem", "clearContainerItems", "setCount", "getCount", "getSubType", "getCountOrSubType",
      "getId", "getServerId", "getName", "getDescription", "getText", "setDescription", "setText", "getUniqueId",
      "getActionId", "setUniqueId", "setActionId", "getTeleportDestination", "setTeleportDestination", "isStackable",
      "isMarketable", "isFluidContainer", "getMarketData", "getClothSlot", "getTooltip", "setTooltip",
      "getQuickLootFlags", "setQuickLootFlags", "setCustomAttribute", "getCustomAttribute", "getRarityId",
      "getUpgradeLevel", "setUpgradeLevel"
    } },
    Effect = { base = "Thing", statics = { "create" }, methods = { "setId" } },
    Missile = { base = "Thing", statics = { "create" }, methods = {
      "setId", "getId", "getSource", "getDestination", "setPath"
    } },
    StaticText = { base = "Thing", statics = { "create" }, methods = {
      "addMessage", "addColoredMessage", "setText", "setFont", "setColor", "getColor", "getText"
    } },
    AnimatedText = { base = "Thing", statics = {}, methods = { "getText", "getOffset", "getColor" } },
    Player = { base = "Creature", statics = {}, methods = {} },
    Npc = { base = "Creature", statics = {}, methods = {} },
    Monster = { base = "Creature", statics = {}, methods = {} },
    LocalPlayer = { base = "Player", statics = {}, methods = {
      "unlockWalk", "lockWalk", "isWalkLocked", "canWalk", "setStates", "setSkill", "setBaseSkill", "setHealth",
      "setTotalCapacity", "setFreeCapacity", "setExperience", "setLevel", "setMana", "setMagicLevel", "setSoul",
      "setStamina", "setKnown", "setInventoryItem", "getStates", "getSkillLevel", "getSkillBaseLevel",
      "getSkillLevelPercent", "getHealth", "getMaxHealth", "getFreeCapacity", "getExperience", "getLevel",
      "getLevelPercent", "getMana", "getMaxMana", "getMagicLevel", "getMagicLevelPercent", "getSoul", "getStamina",
      "getOfflineTrainingTime", "getRegenerationTime", "getBaseMagicLevel", "getTotalCapacity", "getInventoryItem",
      "getVocation", "getBlessings", "isPremium", "isKnown", "isPreWalking", "hasSight", "isAutoWalking",
      "isServerWalking", "stopAutoWalk", "autoWalk", "preWalk", "dumpWalkMatrix", "startServerWalking",
      "finishServerWalking", "hasState"
    } },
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
