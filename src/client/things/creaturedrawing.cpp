// Creature drawing: the body on the map, the outfit in widgets, the
// information above the head and the drawn square.
#include "creature.h"
#include "healthbars.h"
#include "localplayer.h"
#include "sessionstate.h"
#include "lightsink.h"
#include "spritemanager.h"
#include "worldmap.h"
#include "worldtile.h"

#include <framework/core/clock.h>
#include <framework/core/extras.h>
#include <framework/graphics/bitmapfont.h>
#include <framework/graphics/drawqueue.h>
#include <framework/ui/uiwidget.h>

#include <algorithm>
#include <cstdio>

namespace {

// Together with isNorthOrWest this decides whether draw() puts the directional widgets under the
// body (east, south) or over it (north, west). A diagonal direction matches neither test.
bool isEastOrSouth(Qln::Direction direction) { return direction == Qln::East || direction == Qln::South; }
bool isNorthOrWest(Qln::Direction direction) { return direction == Qln::North || direction == Qln::West; }

// The inner fill of a bar: one pixel inside, percent / 4 pixels wide.
Rect barFill(const Rect& bar, int percent)
{
    // Right and bottom edges are inclusive here, hence the x1 - 1. A percent of 100 gives 25
    // pixels, which fits the 27-pixel default bar with a border of one; a percent of 3 gives no
    // width at all.
    const int x1 = bar.left() + 1;
    return Rect(Point(x1, bar.top() + 1), Point(x1 - 1 + int(float(percent) * 0.25f), bar.bottom() - 1));
}

void drawImage(const TexturePtr& texture, const Point& topLeft)
{
    // A missing texture draws nothing, so callers can pass the texture of a style or icon without
    // testing it. The image keeps its own size.
    if(texture)
        currentDrawQueue->addTexturedRect(Rect(topLeft, texture->getSize()), texture, Rect(Point(0, 0), texture->getSize()));
}

// The next bar below bar (overlapping its last row).
Rect barBelow(const Rect& bar, const HealthBar* healthStyle)
{
    // With a default bar at rows 11 to 14 the next one starts at row 14 and shares the border.
    // With a style whose offsetBar.y is 2 it starts at row 17.
    Rect below = bar;
    below.moveTop(bar.bottom() + (healthStyle ? 1 + healthStyle->offsetBar.y : 0));
    return below;
}

// The mana bar below the health bar, placed and sized by its own style when it has one.
Rect manaBarBelow(const Rect& bar, const HealthBar* healthStyle, const HealthBar* manaStyle)
{
    Rect mana = barBelow(bar, healthStyle);
    if(manaStyle) {
        // barBelow has already added one row when the health bar has a style, so the extra 1 is
        // added here just for the unstyled case. With two styles both vertical offsets add up.
        mana.translate(manaStyle->offsetBar.x, manaStyle->offsetBar.y + (healthStyle ? 0 : 1));
        mana.setHeight(manaStyle->height);
    }
    return mana;
}

// The creature's shader lent to an outfit that has none, for one draw.
class LentShader
{
public:
    // Keeps a reference to the outfit, so the outfit must outlive this object. An outfit with a
    // shader of its own is left as it is.
    LentShader(Outfit& outfit, const std::string& shader) : m_outfit(outfit)
    {
        if(!shader.empty() && outfit.shader.empty()) {
            outfit.shader = shader;
            m_lent = true;
        }
    }
    ~LentShader()
    {
        // The shader is cleared only if it was lent here; otherwise the outfit would lose its own
        // one after the first draw.
        if(m_lent)
            m_outfit.shader.clear();
    }
    // A copy would clear the shader a second time, possibly while another loan is still running.
    LentShader(const LentShader&) = delete;
    LentShader& operator=(const LentShader&) = delete;

private:
    Outfit& m_outfit;
    bool m_lent = false;
};

} // namespace

void Creature::drawWidgetsAround(const std::vector<UIWidgetPtr>& widgets, const Point& center)
{
    // Loops over a copy of the list, so a widget that changes the list while it is placed or drawn
    // cannot invalidate the loop.
    for(const UIWidgetPtr& widget : std::vector<UIWidgetPtr>(widgets)) {
        const Rect& current = widget->getRect();
        // The size is read before setRect, because current is a reference to the widget's own
        // rectangle and may change with it.
        const int w = current.width(), h = current.height();
        const Rect rect(center.x - w / 2, center.y - h / 2, w, h);
        widget->setRect(rect);
        widget->draw(rect, Fw::ForegroundPane);
    }
}

// Queues the layers from back to front: bottom widgets, squares, body, top widgets. The
// directional widgets go before or after the body depending on the direction.
void Creature::draw(const Point& dest, bool animate, LightSink* lightView)
{
    if(!canBeSeen() || !currentDrawQueue)
        return;
    const int S = g_sprites.getSpriteSize();
    const Point jump(int(m_jumpOffset.x), int(m_jumpOffset.y));
    const Point walk = m_walkOffset[0];
    const Point displacement = getDisplacement();
    // The middle of the sprite square as it is drawn now. With S 32, dest (100,100), walk (-8,0),
    // displacement (8,8) and no jump it is (100,108). The walk offset counts here even when
    // animate is false, unlike in moving below.
    const Point center = dest + walk - jump - displacement + Point(S / 2, S / 2);
    const Qln::Direction direction = getDrawDirection();

    drawWidgets(m_bottomWidgets, center);
    if(isEastOrSouth(direction))
        drawWidgets(m_directionalWidgets, center);

    Point moving = animate ? walk : Point(0, 0);
    const int lineWidth = S / 16; // two pixels on a 32-pixel sprite
    if(m_showTimedSquare && animate) {
        // Seven eighths of the sprite: 28 of 32 pixels. With the two-pixel inset on the top left
        // this leaves two pixels on each side, so the timed square sits inside the static one.
        const int side = int(float(S) - float(S) * 0.125f);
        const Point topLeft = dest - jump + moving - displacement + Point(lineWidth, lineWidth);
        currentDrawQueue->addBoundingRect(Rect(topLeft, side, side), lineWidth, m_timedSquareColor);
    }
    if(m_showStaticSquare && animate)
        currentDrawQueue->addBoundingRect(Rect(dest - jump + moving - displacement, S, S), lineWidth, m_staticSquareColor);
    // Must come after the squares, which subtract the displacement themselves and would otherwise
    // be shifted twice.
    if(m_outfit.category != ThingCategoryCreature)
        moving -= displacement;

    // Remembers where the body's items begin, so that the mark colour starts with them and not
    // with the widgets and squares queued before. Marking before the top widgets are queued leaves
    // those out too.
    const size_t start = currentDrawQueue->size();
    {
        // The inner block ends the loan as soon as the body is queued, so m_outfit has its own
        // shader value again afterwards.
        const LentShader lent(m_outfit, getShader());
        Point outfitDest = dest + moving - jump;
        m_outfit.draw(outfitDest, direction, m_walkAnimationPhase, true, lightView, false);
    }
    if(isMarked())
        currentDrawQueue->setMark(start, getMarkedColor());

    if(isNorthOrWest(direction))
        drawWidgets(m_directionalWidgets, center);
    drawWidgets(m_topWidgets, center);

    if(lightView) {
        // Works on a copy, so the minimum for the local player does not alter the creature's
        // stored light. A local player with intensity 0 and colour 0 still shines with intensity 2
        // and colour 215.
        Light light = m_light;
        if(isLocalPlayer()) {
            light.intensity = std::max<uint8_t>(light.intensity, 2);
            if(light.color == 0 || light.color > 215)
                light.color = 215;
        }
        lightView->addLightSource(center, light.color, light.intensity, false);
    }
}

void Creature::drawOutfit(const Rect& destRect, Qln::Direction direction, const Color&, bool animate, bool preview,
                          bool resize)
{
    if(!currentDrawQueue)
        return;
    // An invalid direction asks for the way the creature is facing.
    if(direction == Qln::InvalidDirection)
        direction = m_direction;
    const LentShader lent(m_outfit, getShader());
    const size_t start = currentDrawQueue->size();
    // The outfit is queued at the origin and then fitted into destRect as a group. start keeps
    // items that were already in the queue out of the scaling.
    Point dest(0, 0);
    m_outfit.draw(dest, direction, 0, animate, nullptr, preview);
    currentDrawQueue->scaleItemsToRect(destRect, start, resize);
}

std::string Creature::walkingDebugText(const WorldMap& map, uint32_t walkCounter)
{
    // Counts the phases the same way as updateWalkAnimation, so the printed number of foot phases
    // is the one before any limit set by a mount.
    ThingType* type = getRawThingType();
    int phases = type->getAnimationPhases();
    if(const AnimatorPtr& animator = type->getAnimator()) {
        phases = animator->getAnimationPhases();
        if(phases >= 4 && g_features.has(feature::FrameGroups))
            ++phases;
    }
    const WorldTile* tile = map.getWorldTile(getPosition());
    const int stepDuration = getStepDuration(map, false, Qln::InvalidDirection);
    // snprintf cuts the text to this size, so long values shorten the output instead of
    // overrunning the buffer.
    char text[256];
    std::snprintf(text, sizeof(text), "%i %i %i %i %i\n %i %i\n%i %i %i\n%i %i %i %i %i", int(m_stepDurationOverride),
                  stepDuration, int(getStepDuration(map, false, Qln::InvalidDirection)), int(m_walkedPixels),
                  int(m_walkTimer.ticksElapsed()), m_walkOffset[0].x, m_walkOffset[0].y, int(m_speed),
                  tile ? int(tile->getGroundSpeed()) : 0, int(walkCounter),
                  int(g_clock.millis() - m_footStepTime), stepDuration / 3, phases - 1, m_walkAnimationPhase,
                  int(g_clock.realMillis()));
    return text;
}

// Places the bar and the name first, since each can push the other at the screen edge, and draws
// afterwards. bar then moves down with every further bar, and the icons hang from wherever it ends
// up.
void Creature::drawInformation(const WorldMap& map, const Point& point, bool useGray, const Rect& parentRect,
                               int drawFlags, uint32_t walkCounter)
{
    if(!currentDrawQueue)
        return;
    // From version 760 on, a creature without health shows nothing here unless the feature asks
    // for it.
    if(!g_features.has(feature::DeadInformation) && g_session.clientVersion >= 760 && m_healthPercent == 0)
        return;
    if(!localPlayerSees(map.getAwareRangeValues(), getPosition()))
        return;

    Color fill = useGray ? Color::fromBytes(96, 96, 96) : m_informationColor;
    // The gray colour wins over this one. An NPC below 100 percent falls back to the normal
    // information colour; fill serves both the health bar and the name.
    if(g_features.has(feature::NpcInformationColor) && isNpc() && m_healthPercent == 100 && !useGray)
        fill = Color(0.4f, 0.8f, 1.0f, 1.0f);

    const Point at = point + m_informationOffset;
    // 27 pixels wide, from at.x - 14 to at.x + 12, so at.x is near the middle.
    Rect bar(at.x - 14, at.y + 1, 27, 4);
    bar.moveInside(parentRect);

    // Has to replace the text before it is measured, or the name rectangle would have the size of
    // the old text.
    if(g_extras.debugWalking)
        m_nameCache.setText(walkingDebugText(map, walkCounter));
    const Size nameSize = m_nameCache.getTextSize();
    Rect name(int(float(at.x) - float(nameSize.width()) * 0.5f), at.y - 12, nameSize.width(), nameSize.height());
    name.moveInside(parentRect);

    const bool localPlayer = isLocalPlayer();
    const int spacing = localPlayer ? 24 : 12;
    // A name held at the upper edge would be overlapped by its bar, so the bar is set a fixed
    // distance below: 12 pixels, or 24 for the local player. At the lower edge the bar is the
    // fixed one and the name moves up.
    if(name.top() == parentRect.top())
        bar.moveTop(name.top() + spacing);
    if(bar.bottom() == parentRect.bottom())
        name.moveTop(bar.top() - spacing);

    // Null means the plain bar without image or offsets; the helpers above accept that.
    const HealthBar* healthStyle = nullptr;
    const HealthBar* manaStyle = nullptr;
    if(g_features.has(feature::HealthBars)) {
        healthStyle = g_healthBars.findHealthBar(m_outfit.healthBar);
        manaStyle = g_healthBars.findManaBar(m_outfit.manaBar);
    }
    if(healthStyle) {
        bar.translate(healthStyle->offsetBar);
        bar.setHeight(healthStyle->height);
    }
    // Computed after the style has moved and resized the bar, because the fill takes its position
    // and height from it.
    const Rect healthFill = barFill(bar, m_healthPercent);

    if((drawFlags & DrawBars) && !(g_features.has(feature::NoNpcBars) && isNpc())) {
        // The style image goes first, so the black bar and its fill are drawn over it.
        if(healthStyle)
            drawImage(healthStyle->texture, bar.topLeft() + healthStyle->offset);
        currentDrawQueue->addFilledRect(bar, Color::black);
        currentDrawQueue->addFilledRect(healthFill, fill);

        if(drawFlags & DrawManaBar) {
            // Read as an unsigned byte: a stored -1 becomes 255, and values above 127 draw no mana
            // bar.
            int mana = static_cast<uint8_t>(m_manaPercent);
            if(auto* local = localPlayer ? dynamic_cast<LocalPlayer*>(this) : nullptr) {
                const double maxMana = local->getMaxMana();
                // The local player's share comes from the real amounts: 30 of 120 gives 25 percent
                // and a fill of 6 pixels. A maximum of 0 shows a full bar and avoids the division.
                mana = maxMana == 0 ? 100 : int(local->getMana() * 100 / maxMana);
            }
            if(mana <= 127) {
                const Rect manaBar = manaBarBelow(bar, healthStyle, manaStyle);
                if(manaStyle)
                    drawImage(manaStyle->texture, manaBar.topLeft() + manaStyle->offset);
                currentDrawQueue->addFilledRect(manaBar, Color::black);
                currentDrawQueue->addFilledRect(barFill(manaBar, mana), Color::blue);
                bar = manaBar; // the progress bar and the icons follow the last bar
            }
        }
        // Zero means that no progress bar is running, which is how updateProgressBar ends one.
        if(m_progressBarPercent != 0) {
            const Rect progressBar = barBelow(bar, healthStyle);
            currentDrawQueue->addFilledRect(progressBar, Color::black);
            currentDrawQueue->addFilledRect(barFill(progressBar, m_progressBarPercent), Color::white);
            bar = progressBar;
        }
    }

    if(drawFlags & DrawNames) {
        m_nameCache.draw(name, fill);
        if(m_text) {
            const Size textSize = m_text->getCachedText().getTextSize();
            const Rect textRect(int(float(at.x) - float(textSize.width()) * 0.5f), at.y + 15, textSize.width(),
                                textSize.height());
            m_text->drawText(map.getAwareRangeValues(), textRect.center(), textRect);
        }
    }

    if((drawFlags & DrawTitle) && !m_titleCache.getText().empty()) {
        const Size titleSize = m_titleCache.getTextSize();
        // The + 1 lets the last row of the title share the first row of the name. A title with
        // more lines grows upwards.
        Rect title(int(float(at.x) - float(titleSize.width()) * 0.5f), name.top() - titleSize.height() + 1,
                   titleSize.width(), titleSize.height());
        title.moveInside(parentRect);
        m_titleCache.draw(title, m_titleColor);
        if(m_guildTitleIcon) {
            const std::string& text = m_titleCache.getText();
            // The icon belongs beside the last line, so just that line is measured. For "one\ntwo"
            // this is the width of "two".
            const size_t lineFeed = text.rfind('\n');
            const std::string lastLine = lineFeed == std::string::npos ? text : text.substr(lineFeed + 1);
            Size lineSize;
            if(const BitmapFontPtr& font = m_titleCache.getFont())
                font->layoutGlyphs(lastLine, Fw::AlignTopLeft, &lineSize);
            // The text line is centred in the title, so its left edge is half its width from the
            // middle. The icon starts 14 pixels before that edge and is 12 wide, leaving a gap of
            // two; bottom - 11 aligns its last row with the title's.
            Rect icon((title.left() + title.right()) / 2 - lineSize.width() / 2 - 14, title.bottom() - 11, 12, 12);
            icon.moveInside(parentRect);
            currentDrawQueue->addTexturedRect(icon, m_guildTitleIcon, Rect(Point(0, 0), m_guildTitleIcon->getSize()));
        }
    }

    if(drawFlags & DrawIcons) {
        // Captures bar by reference and so uses the last bar drawn. The half pixel is dropped by
        // the conversion: a bar at 100 with dx 23.5 puts the image at 123.
        const auto icon = [&](bool shown, const TexturePtr& texture, float dx, int dy) {
            if(shown && texture)
                drawImage(texture, Point(int(float(bar.left()) + dx), bar.top() + dy));
        };
        // The skull takes the shield's column when there is no shield and showing one is allowed;
        // otherwise it stays one column, 13 pixels, further right.
        icon(m_skull != 0 && m_showSkullTexture, m_skullTexture, m_shield == 0 && m_canDisplayShield ? 23.5f : 36.5f, 5);
        icon(m_shield != 0 && m_showShieldTexture, m_shieldTexture, 23.5f, 5);
        icon(m_star != 0 && m_showStarTexture, m_starTexture, 23.5f, 5);
        icon(m_emblem != 0, m_emblemTexture, 36.5f, 16);
        // 255 stands for no type here, while the other icons use 0.
        icon(m_type != 255, m_typeTexture, 49.5f, 16);
        icon(m_icon != 0, m_iconTexture, 36.5f, 5);
    }
}

bool Creature::containsPoint(const WorldMap& map, const Point& point)
{
    const int S = g_sprites.getSpriteSize();
    const Point origin = getDrawOffset(map) - getDisplacement();
    // The point is measured from the tile's own corner. Both ends are included, so a 32-pixel
    // sprite at origin 0 covers 0 to 31.
    return point.x >= origin.x && point.x <= origin.x + S - 1 && point.y >= origin.y && point.y <= origin.y + S - 1;
}
