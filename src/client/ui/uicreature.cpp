#include "uicreature.h"

#include <framework/core/clock.h>
#include <framework/graphics/drawqueue.h>
#include <framework/stdext/math.h>

#include <array>

namespace {

// One second each, from the start of every four-second turn.
constexpr std::array<Qln::Direction, 4> RotationDirections{Qln::South, Qln::East, Qln::North, Qln::West};

// The style keys that set one field of the outfit, each on its own.
using OutfitField = int32_t Outfit::*;
constexpr std::array<std::pair<const char*, OutfitField>, 9> OutfitNumberKeys{{
    {"outfit-id", &Outfit::type},
    {"outfit-head", &Outfit::head},
    {"outfit-body", &Outfit::body},
    {"outfit-legs", &Outfit::legs},
    {"outfit-feet", &Outfit::feet},
    {"outfit-addons", &Outfit::addons},
    {"outfit-mount", &Outfit::mount},
    {"outfit-wings", &Outfit::wings},
    {"outfit-aura", &Outfit::aura},
}};

} // namespace

void UICreature::setOutfit(const Outfit& outfit)
{
    if(!m_creature)
        m_creature = stdext::make_shared_object<Creature>();
    m_direction = Qln::South;
    m_creature->setOutfit(outfit);
}

Outfit UICreature::getOutfit() const { return m_creature ? m_creature->getOutfit() : Outfit(); }

void UICreature::setCenter(bool center)
{
    Outfit outfit = getOutfit();
    outfit.center = center;
    setOutfit(outfit);
}

void UICreature::drawSelf(Fw::DrawPane drawPane)
{
    if(drawPane != Fw::ForegroundPane || !currentDrawQueue)
        return;
    UIWidget::drawSelf(drawPane);
    if(!m_creature)
        return;

    if(m_autoRotating) {
        const Qln::Direction direction = RotationDirections[size_t(g_clock.millis() % 4000 / 1000)];
        if(direction != m_direction)
            m_direction = direction;
    }

    // Sized after the whole widget, placed at the padding's corner.
    const Rect padding = getPaddingRect();
    const Rect dest(padding.left(), padding.top(), stdext::saturating_int(float(m_rect.width()) * m_scale),
                    stdext::saturating_int(float(m_rect.height()) * m_scale));
    m_creature->drawOutfit(dest, m_direction, m_imageColor, m_animate, true, m_oldScaling);
}

void UICreature::onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    for(const VKMLNodePtr& node : styleNode->children()) {
        if(!node)
            continue;
        const std::string& tag = node->tag();
        if(tag == "fixed-creature-size")
            setFixedCreatureSize(node->value<bool>());
        else if(tag == "outfit-shader") {
            Outfit outfit = getOutfit();
            outfit.shader = node->value<std::string>();
            setOutfit(outfit);
        } else if(tag == "outfit-center")
            setCenter(node->value<bool>());
        else if(tag == "scale")
            m_scale = node->value<float>();
        else if(tag == "animate")
            m_animate = node->value<bool>();
        else if(tag == "old-scaling")
            m_oldScaling = node->value<bool>();
        else {
            for(const auto& [key, field] : OutfitNumberKeys) {
                if(tag != key)
                    continue;
                Outfit outfit = getOutfit();
                outfit.*field = node->value<int>();
                setOutfit(outfit);
                break;
            }
        }
    }
}
