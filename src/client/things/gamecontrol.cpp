/*
 * Provides a controller that does nothing, constant-initialised so that gamecontrol::current is
 * already usable while other globals are being constructed.
 */
#include "gamecontrol.h"
#include "container.h"

namespace {

class NoGameControl final : public GameControl
{
public:
    void autoWalk(const std::vector<Qln::Direction>&, const Position&) override {}
    void stop() override {}
    ContainerPtr getContainer(int) const override { return nullptr; }
};

constinit NoGameControl s_none;

} // namespace

constinit GameControl* gamecontrol::current = &s_none;

GameControl& gamecontrol::none() { return s_none; }
