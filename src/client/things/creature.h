#pragma once

#include "clocktimer.h"
#include "light.h"
#include "outfit.h"
#include "pathfactsepoch.h"
#include "qln.h"
#include "statictext.h"
#include "thing.h"
#include "worldtile.h"

#include <framework/core/scheduledevent.h>
#include <framework/graphics/cachedtext.h>
#include <framework/graphics/texture.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/ui/declarations.h>

#include <cstdint>
#include <string>
#include <vector>

class Creature;
using CreaturePtr = stdext::shared_object_ptr<Creature>;

// Every living being the server shows. Almost every change of its state is
// told to scripts through a field of its own Lua table ("onHealthPercentChange",
// "onOutfitChange", ...). Walking lives in creaturewalking.cpp, the timed
// effects (fade, squares, shield blink, progress bar, jump) in creatureeffects.cpp.
class Creature : public Thing
{
public:
    static constexpr const char* NameFont = "verdana-11px-rounded";

    Creature();
    ~Creature() override;

    void setId(uint32_t id) override { m_id = id; }
    uint32_t getId() override { return m_id; }
    bool isCreature() override { return true; }

    // The outfit's look type in the creature table.
    ThingTypePtr getThingType() override;
    ThingType* getRawThingType() final;
    // (S/4, S/4) for an effect look, (0, 0) for an item look, else the
    // mount's (or the look type's) displacement scaled to the sprite size.
    Point getDisplacement() final;
    int getDisplacementX() override { return getDisplacement().x; }
    int getDisplacementY() override { return getDisplacement().y; }
    // The largest frame over the layers and the worn addon rows; the arguments are not used.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0) override;

    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    // A disappearance is posted; an appearance in the same dispatcher pass
    // cancels it, so a move from tile to tile reads as one walk.
    void onAppear(WorldMap& map) override;
    void onDisappear() override;

    // Drawing (creaturedrawing.cpp). dest is the top-left pixel of the
    // creature's tile: the body with its squares, attached widgets and light.
    void draw(const Point& dest, bool animate, LightSink* lightView) override;
    // The outfit alone fitted into destRect (creature widgets); direction
    // InvalidDirection (8) is the creature's own; color is not read.
    virtual void drawOutfit(const Rect& destRect, Qln::Direction direction, const Color& color, bool animate, bool preview,
                            bool resize);
    // Name, bars, texts and icons above the point over the creature's head, kept inside parentRect.
    // While walking is debugged the name shows the walking numbers, the session's walk counter among them.
    void drawInformation(const WorldMap& map, const Point& point, bool useGray, const Rect& parentRect, int drawFlags,
                         uint32_t walkCounter = 0);
    // Whether a pixel relative to the creature's tile lies in its drawn square.
    bool containsPoint(const WorldMap& map, const Point& point);

    // drawInformation's flags.
    static constexpr int DrawBars = 0x1000;
    static constexpr int DrawNames = 0x2000;
    static constexpr int DrawManaBar = 0x8000;
    static constexpr int DrawIcons = 0x20000;
    static constexpr int DrawTitle = 0x40000;

    virtual void turn(Qln::Direction direction);
    virtual void walk(WorldMap& map, const Position& oldPos, const Position& newPos);
    virtual void stopWalk();
    virtual void onDeath();
    virtual bool isPreWalking() { return false; }
    virtual Position getPrewalkingPosition(bool /*beforePrewalk*/ = false) { return getPosition(); }
    virtual bool isServerWalking() { return true; }

protected:
    virtual void updateWalkAnimation(const WorldMap& map, uint8_t totalPixelsWalked);

public:
    virtual void updateWalkOffset(uint8_t totalPixelsWalked, bool inNextFrame = false);

protected:
    virtual void nextWalkUpdate(WorldMap& map);

public:
    // The walk's scheduled update came due (the map's event calls it).
    void onWalkUpdateDue(WorldMap& map);
    virtual void updateWalk(WorldMap& map);

protected:
    virtual void terminateWalk();

public:
    void setName(const std::string& name);
    const std::string& getName() const { return m_name; }
    void setHealthPercent(uint8_t percent);
    uint8_t getHealthPercent() const { return m_healthPercent; }
    // Stored as received; -1 (or any negative value) is unknown.
    void setManaPercent(int8_t percent) { m_manaPercent = percent; }
    int8_t getManaPercent() const { return m_manaPercent; }
    void setSpeed(WorldMap& map, uint16_t speed);
    uint16_t getSpeed() const { return m_speed; }
    void setBaseSpeed(double baseSpeed);
    double getBaseSpeed() const { return m_baseSpeed; }
    void setSkull(uint8_t skull);
    uint8_t getSkull() const { return m_skull; }
    void setStar(uint8_t star);
    uint8_t getStar() const { return m_star; }
    void setShield(uint8_t shield);
    uint8_t getShield() const { return m_shield; }
    void setEmblem(uint8_t emblem);
    uint8_t getEmblem() const { return m_emblem; }
    void setType(uint8_t type);
    uint8_t getType() const { return m_type; }
    void setIcon(uint8_t icon);
    uint8_t getIcon() const { return m_icon; }
    // Looks whose ids lie outside the loaded thing types are ignored.
    void setOutfit(const Outfit& outfit);
    const Outfit& getOutfit() const { return m_outfit; }
    void setDirection(Qln::Direction direction) { m_direction = direction; }
    Qln::Direction getDirection() const { return m_direction; }
    Qln::Direction getWalkDirection() const { return m_walkDirection; }
    void setLight(const Light& light) { m_light = light; }
    const Light& getLight() const { return m_light; }
    void setPassable(bool passable)
    {
        if(passable != m_passable)
            pathfacts::changed();
        m_passable = passable;
    }
    bool isPassable() const { return m_passable; }

    void setSkullTexture(const std::string& path);
    void setStarTexture(const std::string& path);
    void setShieldTexture(const std::string& path, bool blink);
    void setEmblemTexture(const std::string& path);
    void setTypeTexture(const std::string& path);
    void setIconTexture(const std::string& path);
    void setGuildTitleIcon(const std::string& path);

    void showStaticSquare(const Color& color);
    void hideStaticSquare() { m_showStaticSquare = false; }
    bool isStaticSquareVisible() const { return m_showStaticSquare; }
    const Color& getStaticSquareColor() const { return m_staticSquareColor; }

    void setInformationColor(const Color& color);
    // Health drives the colour again (and a creature at 0 % dies again).
    void resetInformationColor();
    const Color& getInformationColor() const { return m_informationColor; }
    void setInformationOffset(int x, int y) { m_informationOffset = Point(x, y); }
    const Point& getInformationOffset() const { return m_informationOffset; }

    void setTitle(const std::string& title, const std::string& font, const Color& color);
    void clearTitle();
    const std::string& getTitle() const { return m_titleCache.getText(); }
    const Color& getTitleColor() const { return m_titleColor; }
    // The text under the creature, made on first use.
    void setText(const std::string& text, const Color& color);
    std::string getText() const { return m_text ? m_text->getText() : std::string(); }
    // Empties the text; the text object stays.
    void clearText() { setText("", Color::white); }
    const StaticTextPtr& getTextObject() const { return m_text; }

    bool isWalking() const { return m_walking; }
    bool isInvisible() const { return m_outfit.category == ThingCategoryEffect && m_outfit.auxType == 13; }
    bool isDead() const { return m_healthPercent == 0; }
    bool isRemoved() const { return m_removed; }
    bool canBeSeen() { return !isInvisible() || isPlayer(); }

    bool hasStarBlink() const { return m_starBlink; }
    bool hasSkullBlink() const { return m_skullBlink; }
    bool hasShieldBlink() const { return m_shieldBlink; }
    // The blink ticks' low 32 bits.
    int getStarBlinkTicks() const { return static_cast<int>(m_starBlinkTicks); }
    int getSkullBlinkTicks() const { return static_cast<int>(m_skullBlinkTicks); }
    int getShieldBlinkTicks() const { return static_cast<int>(m_shieldBlinkTicks); }
    bool showSkullTexture() const { return m_showSkullTexture; }
    bool showStarTexture() const { return m_showStarTexture; }
    bool showShieldTexture() const { return m_showShieldTexture; }
    bool canDisplayShield() const { return m_canDisplayShield; }
    void setCanDisplayShield(bool canDisplay) { m_canDisplayShield = canDisplay; }

    // Attached widgets: one entry per widget; removing one destroys it.
    void addTopWidget(const UIWidgetPtr& widget);
    void addBottomWidget(const UIWidgetPtr& widget);
    void addDirectionalWidget(const UIWidgetPtr& widget);
    void removeTopWidget(const UIWidgetPtr& widget);
    void removeBottomWidget(const UIWidgetPtr& widget);
    void removeDirectionalWidget(const UIWidgetPtr& widget);
    std::vector<UIWidgetPtr> getTopWidgets() const;
    std::vector<UIWidgetPtr> getBottomWidgets() const;
    std::vector<UIWidgetPtr> getDirectionalWdigets() const;
    void clearTopWidgets();
    void clearBottomWidgets();
    void clearDirectionalWidgets();
    void clearWidgets();

    // Walking (creaturewalking.cpp).
    // Milliseconds of a step towards dir (invalid: the last step's end).
    uint16_t getStepDuration(const WorldMap& map, bool ignoreDiagonal = false,
                             Qln::Direction dir = Qln::InvalidDirection);
    float getStepProgress(const WorldMap& map);
    int getStepTicksLeft(const WorldMap& map);
    int64_t getWalkTicksElapsed() const { return m_walkTimer.ticksElapsed(); }
    // The walk's pixel offset now, or one frame ahead.
    const Point& getWalkOffset(bool inNextFrame = false) const { return m_walkOffset[inNextFrame ? 1 : 0]; }
    // Where names and bars go: the walk offset lifted by the draw elevation.
    Point getDrawOffset(const WorldMap& map);
    int getWalkAnimationPhase() const { return m_walkAnimationPhase; }
    uint8_t getWalkedPixels() const { return m_walkedPixels; }
    const WorldTilePtr& getWalkingTile() const { return m_walkingTile; }
    Qln::Direction getLastStepDirection() const { return m_lastStepDirection; }
    const Position& getLastStepFromPosition() const { return m_lastStepFromPosition; }
    const Position& getLastStepToPosition() const { return m_lastStepToPosition; }
    // Set by the protocol before it re-adds a creature for a server move.
    void allowAppearWalk() { m_allowAppearWalk = true; }
    void setStepDurationOverride(uint16_t duration) { m_stepDurationOverride = duration; }
    const Position& getOldPosition() const { return m_oldPosition; }

    // Timed effects (creatureeffects.cpp).
    void setOutfitColor(const Color& color, int duration);
    const Color& getOutfitColor() const { return m_outfitColor; }
    void addTimedSquare(uint8_t colorIndex);
    bool isTimedSquareVisible() const { return m_showTimedSquare; }
    const Color& getTimedSquareColor() const { return m_timedSquareColor; }
    // The local player's rule over the players on screen: a shield of 1 shows
    // unless the local player's shield is 3 to 10.
    void updateDisplayShield(const std::vector<CreaturePtr>& spectators);
    void setProgressBar(uint32_t duration, bool leftToRight);
    uint8_t getProgressBarPercent() const { return m_progressBarPercent; }
    void jump(int height, int duration);
    // Both components are always equal.
    const PointF& getJumpOffset() const { return m_jumpOffset; }

protected:
    CreaturePtr self() { return CreaturePtr(this); }
    // The outfit's mount type; null without a mount or when the id has no type.
    ThingType* getMountType();
    void updateWalkingTile(WorldMap& map);
    // Unless one is pending: the foot animation reset 50 ms later.
    void scheduleWalkFinish(const char* traceName);
    void updateOutfitColor(const Color& from, const Color& to, const Color& delta, int duration);
    void scheduleShieldUpdate();
    void updateShield();
    void updateProgressBar(uint32_t duration, bool leftToRight);
    void updateJump();

    // Drawing helpers (creaturedrawing.cpp).
    Qln::Direction getDrawDirection() const { return m_walking ? m_walkDirection : m_direction; }
    // Most creatures have no widgets: those end at the check.
    void drawWidgets(const std::vector<UIWidgetPtr>& widgets, const Point& center)
    {
        if(!widgets.empty())
            drawWidgetsAround(widgets, center);
    }
    void drawWidgetsAround(const std::vector<UIWidgetPtr>& widgets, const Point& center);
    // The walking debug numbers, as the name text shows them.
    std::string walkingDebugText(const WorldMap& map, uint32_t walkCounter);

    static void addWidget(std::vector<UIWidgetPtr>& list, const UIWidgetPtr& widget);
    static void removeWidget(std::vector<UIWidgetPtr>& list, const UIWidgetPtr& widget);
    static void clearWidgets(std::vector<UIWidgetPtr>& list);

    ScheduledEventPtr m_shieldUpdateEvent;
    uint32_t m_id = 0;
    std::string m_name;
    uint8_t m_healthPercent = 100;
    int8_t m_manaPercent = -1; // unknown
    Qln::Direction m_direction = Qln::South;
    Qln::Direction m_walkDirection = Qln::South;
    Outfit m_outfit;
    Light m_light;
    uint16_t m_speed = 0;
    uint16_t m_pendingSpeed = 0;
    bool m_hasPendingSpeed = false;
    double m_baseSpeed = 0;
    uint8_t m_skull = 0;
    uint8_t m_star = 0;
    uint8_t m_shield = 0;
    uint8_t m_emblem = 0;
    uint8_t m_type = 255; // none
    uint8_t m_icon = 0;
    TexturePtr m_skullTexture;
    TexturePtr m_starTexture;
    TexturePtr m_shieldTexture;
    TexturePtr m_emblemTexture;
    TexturePtr m_typeTexture;
    TexturePtr m_iconTexture;
    bool m_showSkullTexture = true;
    bool m_showStarTexture = true;
    bool m_starBlink = true;
    bool m_skullBlink = true;
    bool m_showShieldTexture = true;
    bool m_shieldBlink = false;
    bool m_passable = false;
    bool m_canDisplayShield = true;
    Color m_timedSquareColor = Color::white;
    Color m_staticSquareColor = Color::white;
    bool m_showTimedSquare = false;
    bool m_showStaticSquare = false;
    bool m_removed = true;
    CachedText m_nameCache;
    Color m_informationColor = Color::white;
    bool m_useCustomInformationColor = false;
    Point m_informationOffset;
    Color m_outfitColor = Color::white;
    ScheduledEventPtr m_outfitColorUpdateEvent;
    ClockTimer m_outfitColorTimer;
    CachedText m_titleCache;
    Color m_titleColor = Color::white;
    StaticTextPtr m_text;
    TexturePtr m_guildTitleIcon;

    int m_walkAnimationPhase = 0;
    uint8_t m_walkedPixels = 0;
    uint32_t m_footStep = 0;
    ClockTimer m_walkTimer;
    int64_t m_footStepTime = 0;
    int64_t m_skullBlinkTicks = 0;
    int64_t m_starBlinkTicks = 0;
    int64_t m_shieldBlinkTicks = 0;
    WorldTilePtr m_walkingTile;
    bool m_walking = false;
    bool m_allowAppearWalk = false;
    ScheduledEventPtr m_walkUpdateEvent;
    ScheduledEventPtr m_walkFinishAnimEvent;
    EventPtr m_disappearEvent;
    Point m_walkOffset[2];
    Qln::Direction m_lastStepDirection = Qln::InvalidDirection;
    Position m_lastStepFromPosition;
    Position m_lastStepToPosition;
    Position m_oldPosition;
    uint16_t m_stepDurationOverride = 0;
    float m_jumpHeight = 0;
    float m_jumpDuration = 0;
    PointF m_jumpOffset;
    ClockTimer m_jumpTimer;
    std::vector<UIWidgetPtr> m_bottomWidgets;
    std::vector<UIWidgetPtr> m_directionalWidgets;
    std::vector<UIWidgetPtr> m_topWidgets;
    uint8_t m_progressBarPercent = 0;
    ScheduledEventPtr m_progressBarUpdateEvent;
    ClockTimer m_progressBarTimer;
};

// The id as a creature type: the null type outside the table (negative ids included).
ThingType* rawCreatureType(int32_t id);
