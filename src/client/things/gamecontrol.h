#pragma once

#include "position.h"
#include "qln.h"

#include <framework/stdext/shared_object.h>

#include <vector>

class Container;
using ContainerPtr = stdext::shared_object_ptr<Container>;

// What the world asks of the game controller. The game installs its own;
// until then, and in programs without one, nothing is sent and no
// container is open.
class GameControl
{
public:
    virtual ~GameControl() = default;

    // Sends a found path, the steps from start on.
    virtual void autoWalk(const std::vector<Qln::Direction>& directions, const Position& start) = 0;
    virtual void stop() = 0;
    virtual ContainerPtr getContainer(int id) const = 0;
};

namespace gamecontrol {
// The do-nothing controller; every program starts with it.
GameControl& none();
extern constinit GameControl* current;
} // namespace gamecontrol

inline GameControl& gameControl() { return *gamecontrol::current; }
// Null puts the do-nothing controller back.
inline void setGameControl(GameControl* control) { gamecontrol::current = control ? control : &gamecontrol::none(); }
