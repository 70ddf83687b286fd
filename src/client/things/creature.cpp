/*
 * Keeps a creature's look, status marks and attached widgets, and raises a script event when they
 * change. The status setters store first and raise afterwards, so a handler reads the new state.
 * onDisappear and onAppear work as a pair: the first notes the position and posts the removal, the
 * second cancels a pending removal and compares positions to choose between a walk, a fresh
 * appearance and nothing at all. The type ids that setOutfit lets through are the ones the size
 * and displacement methods look up later.
 */
#include "creature.h"
#include "luathingcasts.h"
#include "scriptevents.h"
#include "spritemanager.h"
#include "thingtypemanager.h"

#include <framework/core/eventdispatcher.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/texturemanager.h>
#include <framework/ui/uiwidget.h>

#include <algorithm>

namespace {

// The information colour by health percent.
Color healthColor(uint8_t percent)
{
    // The bounds are exclusive: 93 gets the first colour, 92 already the second, and 3 or less the
    // last.
    if(percent > 92)
        return Color::fromBytes(0, 188, 0);
    if(percent > 60)
        return Color::fromBytes(80, 161, 80);
    if(percent > 30)
        return Color::fromBytes(161, 161, 0);
    if(percent > 8)
        return Color::fromBytes(191, 10, 10);
    if(percent > 3)
        return Color::fromBytes(145, 15, 15);
    return Color::fromBytes(44, 15, 15);
}

// An empty path gives null, so the texture setters clear their icon with "".
TexturePtr textureOf(const std::string& path) { return path.empty() ? nullptr : g_textures.getTexture(path); }

} // namespace

ThingType* rawCreatureType(int32_t id)
{
    // Checked before the cast to 16 bits, which would otherwise turn 65537 into type 1.
    if(id < 0 || id > 0xFFFF)
        return g_things.getNullThingType().get();
    return g_things.getRawThingType(static_cast<uint16_t>(id), ThingCategoryCreature).get();
}

Creature::Creature()
{
    m_nameCache.setFont(g_fonts.getFont(NameFont));
}

Creature::~Creature() = default;

ThingTypePtr Creature::getThingType()
{
    if(m_outfit.type < 0 || m_outfit.type > 0xFFFF)
        return g_things.getNullThingType();
    return g_things.getThingType(static_cast<uint16_t>(m_outfit.type), ThingCategoryCreature);
}

ThingType* Creature::getRawThingType()
{
    return rawCreatureType(m_outfit.type);
}

ThingType* Creature::getMountType()
{
    if(m_outfit.mount == 0)
        return nullptr;
    ThingType* mount = rawCreatureType(m_outfit.mount);
    // A mount id whose type is the null type counts as no mount, so getDisplacement falls back to
    // the look type.
    return mount->isNull() ? nullptr : mount;
}

Point Creature::getDisplacement()
{
    const int spriteSize = g_sprites.getSpriteSize();
    if(m_outfit.category == ThingCategoryEffect)
        return Point(spriteSize / 4, spriteSize / 4);
    if(m_outfit.category == ThingCategoryItem)
        return Point(0, 0);
    ThingType* mount = getMountType();
    const Point displacement = (mount ? mount : getRawThingType())->getDisplacement();
    // Displacements are given for 32-pixel sprites: with 64-pixel sprites the factor is 2 and a
    // displacement of 8 becomes 16. The casts below drop any fraction.
    const float factor = float(spriteSize) / 32.0f;
    return Point(static_cast<int>(displacement.x * factor), static_cast<int>(displacement.y * factor));
}

int Creature::getExactSize(int, int, int, int, int)
{
    ThingType* type = getRawThingType();
    const int mounted = getMountType() ? 1 : 0;
    int size = 0;
    for(int yPattern = 0; yPattern < type->getNumPatternY(); ++yPattern) {
        // Row 0 is taken regardless of addons; row n needs bit n - 1. With addons = 2, row 1 is
        // skipped and row 2 is measured.
        if(yPattern > 0 && (m_outfit.addons & (1 << (yPattern - 1))) == 0)
            continue;
        for(int layer = 0; layer < type->getLayers(); ++layer)
            size = std::max(size, type->getExactSize(layer, 2, yPattern, mounted, 0));
    }
    return size;
}

void Creature::onPositionChange(const Position& newPos, const Position& oldPos)
{
    raiseObjectEvent(*this, "onPositionChange", newPos, oldPos);
}

void Creature::onAppear(WorldMap& map)
{
    // The creature is back before its posted removal ran, so that removal must not happen any
    // more.
    if(m_disappearEvent) {
        m_disappearEvent->cancel();
        m_disappearEvent = nullptr;
    }

    const Position position = getPosition();
    // m_removed starts out true, so a new creature's first appearance comes through here as well.
    if(m_removed) {
        stopWalk();
        m_removed = false;
        raiseObjectEvent(*this, "onAppear");
    } else if(m_oldPosition == position) {
        // Taken off and put back on the same tile: scripts hear nothing and a running walk goes
        // on.
        return;
    } else if(m_allowAppearWalk && std::abs(int64_t(m_oldPosition.x) - position.x) <= 1 &&
              std::abs(int64_t(m_oldPosition.y) - position.y) <= 1 && m_oldPosition.z == position.z) {
        // Reached for a move of at most one tile in x and in y on the same floor: from (100, 100)
        // to (101, 99) is a walk, to (102, 100) is not. The permission is used up here, so another
        // walk of this kind needs allowAppearWalk again.
        m_allowAppearWalk = false;
        walk(map, m_oldPosition, position);
        raiseObjectEvent(*this, "onWalk", m_oldPosition, position);
    } else {
        // Too far, another floor or no permission: scripts see the creature vanish and appear anew
        // instead of walking.
        stopWalk();
        raiseObjectEvent(*this, "onDisappear");
        raiseObjectEvent(*this, "onAppear");
    }
}

void Creature::onDisappear()
{
    if(m_disappearEvent)
        m_disappearEvent->cancel();
    // Noted now because onAppear compares it with the position the creature has by then.
    m_oldPosition = getPosition();

    // Posted, not scheduled: an onAppear later in the same pass cancels it.
    m_disappearEvent = g_dispatcher.addEvent("Creature::onDisappear", [self = self()] {
        self->m_removed = true;
        self->stopWalk();
        // Raised before the position is reset, so a handler can still read where the creature
        // stood.
        raiseObjectEvent(*self, "onDisappear");
        if(!self->isLocalPlayer())
            self->setPositionSilently(Position());
        self->m_oldPosition = Position();
        self->m_disappearEvent = nullptr;
        self->clearWidgets();
    });
}

void Creature::turn(Qln::Direction direction)
{
    setDirection(direction);
    raiseObjectEvent(*this, "onTurn", direction);
}

void Creature::onDeath()
{
    raiseObjectEvent(*this, "onDeath");
}

void Creature::setName(const std::string& name)
{
    m_nameCache.setText(name);
    m_name = name;
}

void Creature::setHealthPercent(uint8_t percent)
{
    percent = std::min<uint8_t>(percent, 100);
    // A colour set by setInformationColor stays until resetInformationColor.
    if(!m_useCustomInformationColor)
        m_informationColor = healthColor(percent);

    const uint8_t old = m_healthPercent;
    m_healthPercent = percent;
    if(percent != old)
        raiseObjectEvent(*this, "onHealthPercentChange", percent);
    // Depends on the value, not on a change: setting 0 twice raises onHealthPercentChange at most
    // once but calls onDeath both times.
    if(percent == 0)
        onDeath();
}

void Creature::setBaseSpeed(double baseSpeed)
{
    if(baseSpeed == m_baseSpeed)
        return;
    const double old = m_baseSpeed;
    m_baseSpeed = baseSpeed;
    raiseObjectEvent(*this, "onBaseSpeedChange", baseSpeed, old);
}

void Creature::setSkull(uint8_t skull)
{
    // A new skull starts out shown and steady, whatever blink the previous one had.
    m_skullBlinkTicks = 0;
    m_skull = skull;
    m_showSkullTexture = true;
    m_skullBlink = false;
    raiseObjectEvent(*this, "onSkullChange", skull);
}

void Creature::setStar(uint8_t star)
{
    m_starBlinkTicks = 0;
    m_star = star;
    m_showStarTexture = true;
    m_starBlink = false;
    raiseObjectEvent(*this, "onStarChange", star);
}

void Creature::setShield(uint8_t shield)
{
    // An update still pending belongs to the old shield's blink and must not act on the new one.
    if(m_shieldUpdateEvent) {
        m_shieldUpdateEvent->cancel();
        m_shieldUpdateEvent = nullptr;
    }
    m_shield = shield;
    m_showShieldTexture = true;
    m_shieldBlink = false;
    // Shown again until updateDisplayShield or setCanDisplayShield decides otherwise.
    m_canDisplayShield = true;
    raiseObjectEvent(*this, "onShieldChange", shield);
}

void Creature::setEmblem(uint8_t emblem)
{
    m_emblem = emblem;
    raiseObjectEvent(*this, "onEmblemChange", emblem);
}

void Creature::setType(uint8_t type)
{
    m_type = type;
    raiseObjectEvent(*this, "onTypeChange", type);
}

void Creature::setIcon(uint8_t icon)
{
    m_icon = icon;
    raiseObjectEvent(*this, "onIconChange", icon);
}

void Creature::setOutfit(const Outfit& outfit)
{
    // Copied before any change, for the comparison below and for the event's second argument.
    const Outfit old = m_outfit;
    if(outfit.category == ThingCategoryCreature) {
        // A type of 0 or less skips the range check and is stored; the type getters answer
        // negative ids with the null type. A positive type is refused when its low 16 bits are 0,
        // as with 65536, or when it lies past the loaded types.
        if(outfit.type > 0 &&
           ((outfit.type & 0xFFFF) == 0 || size_t(outfit.type) >= g_things.getThingTypeCount(ThingCategoryCreature)))
            return;
        m_outfit = outfit;
    } else {
        // Only the low 16 bits are checked, and 0 is refused.
        const int auxType = outfit.auxType & 0xFFFF;
        if(auxType < 1 || size_t(auxType) >= g_things.getThingTypeCount(outfit.category))
            return;
        // Just these four fields change; the rest of the outfit, the creature type included, stays
        // as it was.
        m_outfit.auxType = outfit.auxType;
        m_outfit.category = outfit.category;
        m_outfit.wings = 0;
        m_outfit.aura = 0;
    }
    // The phase was counted for the old look, so the animation starts over.
    m_walkAnimationPhase = 0;
    // A tile's kept answers read the type and the invisibility.
    if(m_outfit.type != old.type || m_outfit.category != old.category || m_outfit.auxType != old.auxType)
        pathfacts::changed();
    raiseObjectEvent(*this, "onOutfitChange", m_outfit, old);
}

void Creature::setSkullTexture(const std::string& path) { m_skullTexture = textureOf(path); }
void Creature::setStarTexture(const std::string& path) { m_starTexture = textureOf(path); }
void Creature::setEmblemTexture(const std::string& path) { m_emblemTexture = textureOf(path); }
void Creature::setTypeTexture(const std::string& path) { m_typeTexture = textureOf(path); }
void Creature::setIconTexture(const std::string& path) { m_iconTexture = textureOf(path); }
void Creature::setGuildTitleIcon(const std::string& path) { m_guildTitleIcon = textureOf(path); }

void Creature::setShieldTexture(const std::string& path, bool blink)
{
    m_shieldTexture = textureOf(path);
    m_showShieldTexture = true;
    // Scheduled only when a blink begins, so repeated calls with blink set don't start a second
    // run of updates. setShield clears the flag, so call it before this method, not after.
    if(blink && !m_shieldBlink)
        scheduleShieldUpdate();
    m_shieldBlink = blink;
}

void Creature::showStaticSquare(const Color& color)
{
    m_staticSquareColor = color;
    m_showStaticSquare = true;
}

void Creature::setInformationColor(const Color& color)
{
    m_informationColor = color;
    m_useCustomInformationColor = true;
}

void Creature::resetInformationColor()
{
    m_useCustomInformationColor = false;
    // Passes the unchanged percent through the setter to have the colour worked out again.
    setHealthPercent(m_healthPercent);
}

void Creature::setTitle(const std::string& title, const std::string& font, const Color& color)
{
    m_titleCache.setText(title);
    // An empty font name keeps the font the title already has.
    if(!font.empty())
        m_titleCache.setFont(g_fonts.getFont(font));
    m_titleColor = color;
}

void Creature::setText(const std::string& text, const Color& color)
{
    if(!m_text)
        m_text = StaticText::create();
    m_text->setText(text);
    m_text->setColor(color);
}

void Creature::clearTitle()
{
    m_titleCache.setText("");
    m_titleColor = Color::white;
}

void Creature::addWidget(std::vector<UIWidgetPtr>& list, const UIWidgetPtr& widget)
{
    // Null and widgets already in this list are ignored.
    if(widget && std::find(list.begin(), list.end(), widget) == list.end())
        list.push_back(widget);
}

void Creature::removeWidget(std::vector<UIWidgetPtr>& list, const UIWidgetPtr& widget)
{
    const auto it = std::find(list.begin(), list.end(), widget);
    if(it == list.end())
        return;
    // The copy keeps the widget alive past the erase. It leaves the list before destroy, which may
    // call back into the lists.
    const UIWidgetPtr held = *it;
    list.erase(it);
    held->destroy();
}

void Creature::clearWidgets(std::vector<UIWidgetPtr>& list)
{
    // Taken out first: destroying a widget may call back into the lists.
    const std::vector<UIWidgetPtr> widgets = std::move(list);
    list.clear();
    for(const UIWidgetPtr& widget : widgets)
        widget->destroy();
}

// Duplicates are checked per list, so one widget can stand in two different lists.
void Creature::addTopWidget(const UIWidgetPtr& widget) { addWidget(m_topWidgets, widget); }
void Creature::addBottomWidget(const UIWidgetPtr& widget) { addWidget(m_bottomWidgets, widget); }
void Creature::addDirectionalWidget(const UIWidgetPtr& widget) { addWidget(m_directionalWidgets, widget); }
void Creature::removeTopWidget(const UIWidgetPtr& widget) { removeWidget(m_topWidgets, widget); }
void Creature::removeBottomWidget(const UIWidgetPtr& widget) { removeWidget(m_bottomWidgets, widget); }
void Creature::removeDirectionalWidget(const UIWidgetPtr& widget) { removeWidget(m_directionalWidgets, widget); }
// The getters return copies, so a caller can remove widgets while going through the result.
std::vector<UIWidgetPtr> Creature::getTopWidgets() const { return m_topWidgets; }
std::vector<UIWidgetPtr> Creature::getBottomWidgets() const { return m_bottomWidgets; }
std::vector<UIWidgetPtr> Creature::getDirectionalWdigets() const { return m_directionalWidgets; }
void Creature::clearTopWidgets() { clearWidgets(m_topWidgets); }
void Creature::clearBottomWidgets() { clearWidgets(m_bottomWidgets); }
void Creature::clearDirectionalWidgets() { clearWidgets(m_directionalWidgets); }

// The posted removal ends with this call, so widgets stay on a creature that moves from tile to
// tile and are destroyed once it is really gone.
void Creature::clearWidgets()
{
    clearTopWidgets();
    clearBottomWidgets();
    clearDirectionalWidgets();
}
