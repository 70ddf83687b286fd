/*
 * Gives names to the numbers of game features, so that handlers can test them without bare
 * integers. The numbers have gaps and must match those the server sends, each in one byte.
 */
#pragma once

// The game features the handlers test.
namespace protocolfeatures {

constexpr int ChannelMemberLists = 11;
constexpr int Mounts = 12;
// Adds two bytes ahead of a tile's things, read and dropped, unless NewLayout is on as well.
constexpr int TileLeadU16 = 13;
constexpr int CreatureEmblem = 14;
constexpr int ItemAnimationPhase = 15;
constexpr int U16EffectIds = 16;
constexpr int TileAddStackPos = 19;
constexpr int MoveCentreInMessage = 31;
constexpr int AutomapRemoveFlag = 38;
constexpr int CreatureTypeAndMark = 41;
constexpr int U16LookType = 42;
constexpr int Addons = 44;
constexpr int TalkStatementIds = 45;
constexpr int TalkSpeakerLevel = 46;
constexpr int OutfitList = 49;
constexpr int VipDetails = 52;
constexpr int CreatureIcon = 54;
constexpr int StoreStates = 74;
constexpr int U16MissileIds = 77;
constexpr int U32SpeakerLevel = 83;
constexpr int CreatureUnpassOld = 86;
constexpr int NewLayout = 89;
constexpr int NewWalking = 90;
constexpr int ItemTooltip = 93;
constexpr int TurnUnpass = 100;
constexpr int WingsAndAura = 104;
constexpr int OutfitShader = 106;
constexpr int U16Counts = 108;
constexpr int HealthBars = 113;
// Stops the error logged for things above stack position 10.
constexpr int UnlimitedStack = 121;
constexpr int CreatureMana = 122;
constexpr int QuickLoot = 123;
constexpr int QuestMissionIds = 125;
constexpr int CustomAttributes = 126;
constexpr int AnimatedTextFont = 127;

} // namespace protocolfeatures
