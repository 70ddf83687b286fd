#include "uiitem.h"

#include <client/game/game.h>
#include <client/map/thingplace.h>
#include <client/things/scriptevents.h>
#include <client/things/localplayer.h>
#include <client/things/featureset.h>
#include <client/things/spritemanager.h>

#include <framework/graphics/drawqueue.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace {

// The item attributes the overlay reads, set by the protocol's item reader.
enum OverlayAttribute : uint16_t {
    CustomNumber = 7001,
    DurationMode = 7002,
    DurationMillis = 7003,
    DurationTakenAt = 7004,
    DurationSlot = 7005,
};
// Mode 1 counts down only while the item is worn in its slot; other modes show the stored time.
constexpr uint64_t WornDuration = 1;

constexpr Color OverlayGrey(231 / 255.0f, 231 / 255.0f, 231 / 255.0f, 1.0f);
constexpr Color OverlayRed(1.0f, 0.4f, 0.4f, 1.0f);

constexpr std::array<int, 13> FluidTable = {0, 1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5};

int64_t systemEpochSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

UIItem::EpochSource epochSource = &systemEpochSeconds;

} // namespace

void UIItem::setEpochSource(EpochSource source) { epochSource = source ? source : &systemEpochSeconds; }

UIItem::UIItem() { setDraggable(true); }

int UIItem::realFluid(int countOrSubType)
{
    const size_t index = countOrSubType >= 0 && size_t(countOrSubType) < FluidTable.size() ? size_t(countOrSubType) : 0;
    return FluidTable[index];
}

UIItem::Duration UIItem::formatDuration(int64_t t)
{
    int64_t m = t / 60;
    if(m < 1)
        m = 0;
    int64_t s = t - 60 * m;
    if(s < 0)
        s = 0;
    char text[48];
    if(m != 0)
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
    else if(t >= 1)
        std::snprintf(text, sizeof text, "%02llds", static_cast<long long>(s));
    else
        std::snprintf(text, sizeof text, "<1s");
    return Duration{text, t < 60};
}

void UIItem::setItemId(int id)
{
    const auto clientId = static_cast<uint32_t>(id);
    if(m_item) {
        if(clientId != 0)
            m_item->setId(clientId);
        else
            m_item = nullptr;
    } else if(clientId != 0) {
        m_item = Item::create(id, 1);
    }
    raiseObjectEvent(*this, "onItemChange");
}

void UIItem::setItemCount(int count)
{
    if(!m_item)
        return;
    m_item->setCount(count);
    // Before the event: its handlers may clear the item.
    updateCountText();
    raiseObjectEvent(*this, "onItemChange");
}

void UIItem::setItemSubType(int subType)
{
    if(!m_item)
        return;
    m_item->setCount(subType);
    raiseObjectEvent(*this, "onItemChange");
}

void UIItem::setItem(const ItemPtr& item)
{
    m_item = item;
    if(!m_item)
        return;
    updateCountText();
    raiseObjectEvent(*this, "onItemChange");
}

void UIItem::setItemShader(const std::string& shader)
{
    m_shader = shader;
    if(m_item)
        raiseObjectEvent(*this, "onItemChange");
}

int UIItem::getItemId() const { return m_item ? int(m_item->getId()) : 0; }
int UIItem::getItemCount() const { return m_item ? m_item->getCount() : 0; }
int UIItem::getItemSubType() const { return m_item ? m_item->getSubType() : 0; }
int UIItem::getItemCountOrSubType() const { return m_item ? m_item->getCountOrSubType() : 0; }

void UIItem::updateCountText()
{
    if(!m_item) {
        m_countText.clear();
        return;
    }
    const auto count = static_cast<uint16_t>(m_item->getCountOrSubType());
    if(g_features.has(feature::U16Counts) && count >= 1000) {
        // printf's rounding, halves to even: 1500 is "2k", 2500 too.
        char text[16];
        std::snprintf(text, sizeof text, "%.0fk", double(count) * 0.001);
        m_countText = text;
    } else {
        m_countText = std::to_string(count);
    }
}

void UIItem::drawSelf(Fw::DrawPane drawPane)
{
    if(drawPane != Fw::ForegroundPane || !currentDrawQueue)
        return;
    // The widget's shader stands in for the item's during the draw.
    const ItemPtr item = m_item;
    const std::string itemShader = item ? item->getShader() : std::string();
    if(item && !m_shader.empty())
        item->setShader(m_shader);

    if(m_backgroundColor.a > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);

    if(m_itemVisible && item) {
        const int size = std::max(g_sprites.getSpriteSize(), item->getExactSize(0, 0, 0, 0));
        if(size == 0) {
            item->setShader(itemShader);
            return;
        }
        drawItem(getPaddingRect());
        drawOverlay();
    }

    if(item)
        item->setShader(itemShader);
    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIItem::drawItem(const Rect& rect)
{
    // The widget's colour stays in the item afterwards.
    m_item->setColor(m_color);
    const int countOrSubType = m_item->getCountOrSubType();
    if(m_realFluidId)
        m_item->setCount(realFluid(countOrSubType));
    if(m_item->getId() != 0) {
        const int phase = m_item->calculateAnimationPhase(true);
        int xPattern = 0, yPattern = 0, zPattern = 0;
        // An item of the map shows the hooks of its tile there.
        m_item->calculatePatterns(thingplace::tileOf(*m_item).get(), xPattern, yPattern, zPattern);
        Color tint = m_item->getColor() == Color::alpha ? Color::white : m_item->getColor();
        ThingType* type = m_item->getRawThingType();
        const std::string& shader = m_item->getShader();
        if(!shader.empty())
            type->drawInWidgetWithShader(rect, xPattern, yPattern, zPattern, phase, shader);
        else
            type->drawInWidget(rect, xPattern, yPattern, zPattern, phase, tint);
    }
    m_item->setCount(countOrSubType);
}

void UIItem::drawOverlay()
{
    DrawQueue& queue = *currentDrawQueue;
    auto overlay = [&](const Rect& rect, const std::string& text, const Color& color) {
        queue.addText(m_font, text, rect, Fw::AlignBottomRight, color, false, "");
    };

    if(m_font && m_showCount && (m_item->isStackable() || m_item->getRawThingType()->isChargeable()) &&
       m_item->getCountOrSubType() > 1) {
        Rect countRect;
        countRect.setCoords(m_rect.left(), m_rect.top(), m_rect.right() - 3, m_rect.bottom());
        overlay(countRect, m_countText, OverlayGrey);
    }
    if(m_showId)
        overlay(m_rect, std::to_string(m_item->getServerId()), OverlayGrey);
    if(const uint64_t number = m_item->getCustomAttribute(CustomNumber); m_showCount && number != 0)
        overlay(m_rect, std::to_string(number), OverlayGrey);
    if(m_item->getCustomAttribute(DurationMode) != 0) {
        const Duration duration = formatDuration(remainingSeconds());
        overlay(m_rect, duration.text, duration.isShort ? OverlayRed : OverlayGrey);
    }
}

int64_t UIItem::remainingSeconds() const
{
    // Unsigned arithmetic: huge attribute values wrap instead of overflowing.
    uint64_t t = m_item->getCustomAttribute(DurationMillis) / 1000;
    if(isWorn())
        t = t + m_item->getCustomAttribute(DurationTakenAt) - static_cast<uint64_t>(epochSource());
    return static_cast<int64_t>(t);
}

bool UIItem::isWorn() const
{
    if(m_item->getCustomAttribute(DurationMode) != WornDuration)
        return false;
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if(!player)
        return false;
    // The server's byte may name no slot at all (above 15): then it is not worn.
    const int slot = int(m_item->getCustomAttribute(DurationSlot) & 0xff);
    return player->getInventoryItem(slot) == m_item;
}

void UIItem::onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const VKMLNodePtr& node : styleNode->children()) {
        if(!node)
            continue;
        const std::string& tag = node->tag();
        if(tag == "item-id")
            setItemId(node->value<int>());
        else if(tag == "item-count")
            setItemCount(node->value<int>());
        else if(tag == "item-visible")
            m_itemVisible = node->value<bool>();
        else if(tag == "virtual")
            m_virtual = node->value<bool>();
        else if(tag == "show-id")
            m_showId = node->value<bool>();
        else if(tag == "shader")
            setItemShader(node->value<std::string>());
    }
}
