#pragma once

#include <client/things/creature.h>
#include <client/things/pathfactsepoch.h>
#include <client/things/position.h>
#include <client/things/statictext.h>
#include <client/things/thing.h>
#include <client/things/worldtile.h>

#include <framework/lua/luaobject.h>
#include <framework/stdext/color.h>
#include <framework/ui/declarations.h>

#include <cstdint>
#include <vector>

class LightView;
class Tile;
using TilePtr = stdext::shared_object_ptr<Tile>;

// Bits of a tile's flags that the tile itself reads or writes.
enum tileflags_t : uint32_t {
    TILESTATE_HOUSE = 0x40,
    TILESTATE_TRANSLUCENT_LIGHT = 0x800000,
};

// The stack of things on one square of one floor: ground, borders, walls and
// doors, creatures, items (bottom to top), and the effects playing there.
class Tile final : public WorldTile
{
public:
    static constexpr int MaxThings = 10; // while game feature 121 is off

    explicit Tile(const Position& position);
    ~Tile() override;

    // Stack position -1 (or any negative value, or 255) lets the tile choose
    // by stack priority; -2 appends after the things of the same priority.
    void addThing(const ThingPtr& thing, int stackPos);
    // The same, handing over the caller's reference where nothing else needs one.
    void addMovedThing(ThingPtr&& thing, int stackPos);
    // An item while no tile callbacks are set: no script runs, the stack takes the caller's reference.
    void addQuietItem(ThingPtr&& item, int stackPos);
    bool removeThing(ThingPtr thing);
    // Removes every thing of the stack and destroys the attached widget;
    // the effects stay.
    void clean();
    // clean() when it runs no script (items alone, no tile callbacks, no
    // widget); false, and nothing done, otherwise.
    bool cleanWithoutScripts();
    // Whether clean() would do nothing but take the things off: Item objects
    // alone, none translucent, no tile callbacks and no widget.
    bool cleansQuietly() const;
    // Takes the things from the index up off the stack; for items that
    // clean() would take quietly.
    void dropQuietItemsFrom(size_t index);

    ThingPtr getThing(int stackPos) const;
    std::vector<ThingPtr> getThings() const override { return m_things; }
    const std::vector<ThingPtr>& stack() const { return m_things; }
    std::vector<ThingPtr> getEffects() const { return m_effects; }
    // Things and effects together.
    int getThingCount() const { return static_cast<int>(m_things.size() + m_effects.size()); }
    // -1 when the thing is not in the stack (effects never are).
    int getThingStackPos(const Thing* thing) const override;
    int getThingStackPos(const ThingPtr& thing) const { return getThingStackPos(thing.get()); }
    ThingPtr getEffect(uint16_t id) const;
    // The creatures whose drawn square lies over this tile while they walk.
    void addWalkingCreature(const CreaturePtr& creature) override { m_walkingCreatures.push_back(creature); }
    void removeWalkingCreature(const CreaturePtr& creature) override;
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    std::vector<ThingPtr> getItems() const;
    std::vector<ThingPtr> getCreatures() const;
    // The thing at stack position 0 when it is a ground item, else null.
    ThingPtr getGround() const;
    // A ground that is not translucent: lights added before it do not shine on the square.
    bool hasOpaqueGround() const;
    const Position& getPosition() const override { return m_position; }
    uint8_t getDrawElevation() const override { return m_drawElevation; }
    bool isEmpty() const override { return m_things.empty(); }
    bool hasCreature() const;
    // How many things have a type with an elevation (a count, not a sum).
    int getElevation() const;
    bool hasElevation(int elevation = 1) const { return getElevation() >= elevation; }
    // The override, else 100 without ground, else the ground's speed.
    uint16_t getGroundSpeed() const override;
    // The override, else the last colour of the ground-like things at the bottom, else 255.
    uint8_t getMinimapColorByte() const;

    void setFlags(uint32_t flags) { m_flags = flags; }
    uint32_t getFlags() const { return m_flags; }
    void setFlag(uint32_t bits) { m_flags |= bits; }
    void remFlag(uint32_t bits) { m_flags &= ~bits; }
    bool hasFlag(uint32_t bits) const { return (m_flags & bits) == bits; }
    void setHouseId(uint32_t houseId) { m_houseId = houseId; }
    uint32_t getHouseId() const { return m_houseId; }
    bool isHouseTile() const { return m_houseId != 0 && (m_flags & TILESTATE_HOUSE) != 0; }
    void setSpeed(uint16_t speed)
    {
        m_speed = speed;
        forgetPathFacts();
    }
    void setBlocking(bool blocking) { m_blocking = blocking; }
    bool isBlocking() const override { return m_blocking; }
    void overwriteMinimapColor(uint8_t color) { m_minimapColor = color; }
    uint8_t getOverwrittenMinimapColor() const { return m_minimapColor; }

    void select() { m_selected = true; }
    void unselect() { m_selected = false; }
    bool isSelected() const { return m_selected; }

    // Replaces the reference; the previous widget is only released.
    void setWidget(const UIWidgetPtr& widget);
    const UIWidgetPtr& getWidget() const { return m_widget; }
    // Destroys the attached widget and drops it.
    void removeWidget();

    // Any colour but "alpha" draws the square filled instead of its things.
    void setFill(const Color& color) { m_fill = color; }
    const Color& getFill() const { return m_fill; }

    // The label text, made on first use.
    void setText(const std::string& text, const Color& color);
    std::string getText() const { return m_text ? m_text->getText() : std::string(); }
    const StaticTextPtr& getTextObject() const { return m_text; }
    // A countdown of at most 300000 ms; larger values are refused with a warning.
    void setTimer(int milliseconds, const Color& color);
    // The milliseconds left, never below 0; 0 without a timer.
    int getTimer() const;
    const StaticTextPtr& getTimerText() const { return m_timerText; }

    ThingPtr getTopThing() const;
    ThingPtr getTopLookThing() const;
    // The creature getTopCreatureEx finds at the point, else a look target that is no creature.
    ThingPtr getTopLookThingEx(const Point& point) const;
    ThingPtr getTopUseThing() const;
    ThingPtr getTopCreature() const;
    // The creature whose drawn square covers a pixel of this tile (0 to S - 1
    // on each axis), sought here and on the eight squares around; the local
    // player only when no other creature covers it.
    CreaturePtr getTopCreatureEx(const Point& point) const;
    ThingPtr getTopMoveThing() const;
    ThingPtr getTopMultiUseThing() const;
    // The creature getTopCreatureEx finds at the point, else a use-with target that is no creature.
    ThingPtr getTopMultiUseThingEx(const Point& point) const;
    ThingPtr getTopUseWithCreature() const;
    // Whether a creature is walking away from this square.
    bool hasUseWithCreature() const;

    bool isWalkable(bool ignoreCreatures = false) const override;
    bool isPathable() const override;
    // What path searches read of the square, worked out in one pass over the
    // stack and kept until the stack, the speed or a thing's answers change.
    struct PathFacts
    {
        uint16_t groundSpeed;           // getGroundSpeed()
        bool walkable;                  // isWalkable(false)
        bool walkableIgnoringCreatures; // isWalkable(true)
        bool pathable;                  // isPathable()
        bool hasCreature;               // hasCreature()
    };
    // For the thread that edits the map.
    const PathFacts& getPathFacts() const
    {
        if(m_pathFactsEpoch != pathfacts::current()) [[unlikely]]
            refreshPathFacts();
        return m_pathFacts;
    }
    // Hints for a walk that draws tiles in turn; they change no state, and are
    // empty without __builtin_prefetch.
    [[gnu::always_inline]] void prefetchSelf() const
    {
#if defined(__GNUC__)
        const char* first = reinterpret_cast<const char*>(this);
        for(size_t at = 0; at < sizeof(Tile); at += 64)
            __builtin_prefetch(first + at);
#endif
    }
    [[gnu::always_inline]] void prefetchStack() const
    {
#if defined(__GNUC__)
        __builtin_prefetch(m_things.data());
#endif
    }
    [[gnu::always_inline]] void prefetchThings() const
    {
#if defined(__GNUC__)
        for(const ThingPtr& thing : m_things)
            __builtin_prefetch(thing.get());
#endif
    }
    bool isFullGround() const;
    bool isFullyOpaque() const;
    bool isLookPossible() const;
    bool isBlockingProjectile() const { return !isLookPossible(); }
    bool isClickable() const;
    bool hasBlockingCreature() const;
    // Whether the local player (from where it pre-walks) has a clear line to
    // this tile, within the distance when it is above 0; false without one.
    bool canShoot(int distance) const override;
    // Whether this tile keeps the map view from showing the floors above.
    bool hidesFloorsAbove(bool freeView) const;

    // No things, no walking creatures, no effects, no flags and no minimap colour override.
    bool isBare() const { return m_things.empty() && isBareBeneathThings(); }
    // The same whatever the things.
    bool isBareBeneathThings() const
    {
        return m_walkingCreatures.empty() && m_effects.empty() && m_flags == 0 && m_minimapColor == 0;
    }
    // A bare tile back to the state of a new one at its square, its memory kept;
    // false, and unchanged, while it has a text, a timer, a widget or script fields.
    bool renew() { return m_things.empty() && renewKeepingThings(); }
    // The same with the things left as they are.
    bool renewKeepingThings();
    // Whether renewKeepingThings() would renew it.
    bool isRenewable() const
    {
        return isBareBeneathThings() && !m_text && !m_timerText && !m_widget && getFieldsTableRef() == -1;
    }

    // Drawing (tilelayers.cpp). dest is the tile's top-left pixel in the map
    // frame buffer; the map view calls the four layers of a tile in this order.
    void drawGroundLayer(const Point& dest, LightView* lightView);
    void drawBottomLayer(const Point& dest, LightView* lightView);
    // Most squares have no creature to draw: those end at the checks here.
    void drawCreatureLayer(const Point& dest, LightView* lightView)
    {
        if(isFilled() || m_drawCounter < m_redrawCount || !mayDrawCreatures())
            return;
        drawCreatures(dest, lightView);
    }
    void drawTopLayer(const Point& dest, LightView* lightView);
    // The countdown and the label, centred on dest.
    void drawTexts(Point dest);

    // How many neighbouring large corpses redraw this tile's creature and top
    // layers this frame: its own turn draws them only when there are none.
    void resetRedrawCount() { m_redrawCount = 0; }
    void raiseRedrawCount() { ++m_redrawCount; }
    int getRedrawCount() const { return m_redrawCount; }
    // How far the stack's lying corpses that are not hidden reach up and left:
    // the largest width - 1 and height - 1 in tiles, each at least 0.
    Size getCorpseOverlap() const;

    // The creature behind a thing of the creature kind, or null.
    static Creature* asCreature(const ThingPtr& thing)
    {
        return thing->isCreature() ? dynamic_cast<Creature*>(thing.get()) : nullptr;
    }

private:
    template<class Ptr>
    void place(Ptr&& thing, int stackPos);
    void refreshPathFacts() const;
    // The type of the thing getGround() gives, or null; no reference taken.
    const ThingType* groundType() const;
    // Every edit of the stack or the speed calls this.
    void forgetPathFacts()
    {
        if(m_pathFactsEpoch != 0) [[unlikely]]
            forgetKeptPathFacts();
    }
    // Also tells the map: its copies made from the facts go stale with them.
    void forgetKeptPathFacts();
    // Empties a stack of items alone while no tile callbacks are set, when
    // that runs no script; false, and nothing done, otherwise.
    bool removeItemsWithoutScripts();
    // The things of the stack for which the test holds, in stack order.
    template<class Test>
    std::vector<ThingPtr> thingsWhere(Test test) const
    {
        std::vector<ThingPtr> things;
        for(const ThingPtr& thing : m_things) {
            if(test(*thing))
                things.push_back(thing);
        }
        return things;
    }
    // The first creature of the stack other than the local player, else the
    // local player, else null; with standingHereOnly, only creatures whose
    // position is this square count.
    ThingPtr firstStackCreature(bool standingHereOnly) const;
    // A use-with target that is no creature: a force-use thing, else the first
    // common thing (the one below a splash), else the highest non-creature.
    ThingPtr getUseWithItem() const;
    // The point at which a thing raised by the elevation drawn so far is drawn.
    Point raised(const Point& dest) const;
    void addElevation(const ThingType& type);
    // The walking creatures, then at most the level's number of stack creatures.
    void drawCreatures(const Point& dest, LightView* lightView);
    // Whether drawCreatures has anything to draw: Item objects are never creatures.
    bool mayDrawCreatures() const { return !m_walkingCreatures.empty() || m_otherThings != 0; }
    bool isFilled() const { return !(m_fill == Color::alpha); }

    // Floor 7 lets light through to floor 8 while it holds a translucent or lens-help thing.
    void updateTranslucentLight();

    const Position m_position;
    std::vector<ThingPtr> m_things;
    // How many things of the stack are not Item objects: none of the stack
    // can be a creature while this is 0.
    uint32_t m_otherThings = 0;
    std::vector<CreaturePtr> m_walkingCreatures;
    std::vector<ThingPtr> m_effects;
    uint32_t m_flags = 0;
    uint32_t m_houseId = 0;
    uint16_t m_speed = 0;
    bool m_blocking = false;
    uint8_t m_minimapColor = 0;
    mutable PathFacts m_pathFacts{};
    mutable uint64_t m_pathFactsEpoch = 0; // never current while 0

    // Drawing and what is shown over the square.
    uint8_t m_drawElevation = 0;
    int32_t m_redrawCount = 0;
    int32_t m_drawCounter = 0;
    bool m_selected = false;
    Color m_fill = Color::alpha;
    int64_t m_timerEnd = 0;
    UIWidgetPtr m_widget;
    StaticTextPtr m_text;
    StaticTextPtr m_timerText;
};
