#pragma once

#include <client/things/creature.h>
#include <client/things/outfit.h>

#include <framework/ui/uiwidget.h>

class UICreature;
using UICreaturePtr = stdext::shared_object_ptr<UICreature>;

// A creature's outfit drawn away from the map, scaled with the widget and
// optionally turning about once a second. Setting only an outfit gives the
// widget a creature of its own.
class UICreature : public UIWidget
{
public:
    ~UICreature() override = default;

    static UICreaturePtr create() { return stdext::make_shared_object<UICreature>(); }

    void drawSelf(Fw::DrawPane drawPane) override;

    // Shared with the rest of the game; the direction is kept.
    void setCreature(const CreaturePtr& creature) { m_creature = creature; }
    // Makes a plain creature when there is none and turns it south.
    void setOutfit(const Outfit& outfit);
    const CreaturePtr& getCreature() const { return m_creature; }
    // The creature's outfit, or the default one without a creature.
    Outfit getOutfit() const;
    void setCenter(bool center);

    // The scale doubles as the fixed-size flag: 1 or 0.
    void setFixedCreatureSize(bool fixed) { m_scale = fixed ? 1.0f : 0.0f; }
    bool isFixedCreatureSize() const { return m_scale > 0.0f; }
    void setScale(float scale) { m_scale = scale; }
    float getScale() const { return m_scale; }
    void setAutoRotating(bool autoRotating) { m_autoRotating = autoRotating; }
    bool isAutoRotating() const { return m_autoRotating; }
    void setDirection(Qln::Direction direction) { m_direction = direction; }
    Qln::Direction getDirection() const { return m_direction; }
    void setAnimate(bool animate) { m_animate = animate; }
    bool isAnimating() const { return m_animate; }
    // The fit of the drawn sprites' bounding box instead of the one around the outfit's centre.
    void setOldScaling(bool oldScaling) { m_oldScaling = oldScaling; }
    bool isOldScaling() const { return m_oldScaling; }

protected:
    void onStyleApply(const std::string& styleName, const VKMLNodePtr& styleNode) override;

private:
    CreaturePtr m_creature;
    bool m_autoRotating = false;
    bool m_animate = false;
    bool m_oldScaling = false;
    Qln::Direction m_direction = Qln::South;
    float m_scale = 1.0f;
};
