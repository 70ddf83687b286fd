#pragma once

#include "thing.h"

#include <cstdint>

class Effect;
using EffectPtr = stdext::shared_object_ptr<Effect>;

// A magic effect playing on a tile; the map removes it once its animation has
// run through.
class Effect : public Thing
{
public:
    Effect();
    ~Effect() override = default;

    static EffectPtr create() { return stdext::make_shared_object<Effect>(); }

    // Ids outside the effect table are stored as 0, which draws nothing.
    void setId(uint32_t id) override;
    uint32_t getId() override { return m_id; }
    bool isEffect() override { return true; }
    ThingTypePtr getThingType() override;
    ThingType* getRawThingType() override;

    // Restarts the animation.
    void onAppear(WorldMap& map) override;
    // The current phase at the tile's top-left pixel.
    void drawEffect(const Point& dest, LightSink* lightView);

    // How long the effect stays on the map after appearing, in milliseconds.
    int getDuration();
    // The phase of the last draw.
    int getAnimationPhase() const { return m_animationPhase; }
    // The state behind the random phase lengths that all effects share.
    static int32_t getPhaseState();

private:
    // The phase for now, moving the animation start to the phase's own start.
    int selectPhase(ThingType& type);

    uint16_t m_id = 0;
    int64_t m_animationStart = 0;
    int m_animationPhase = 0;
};
