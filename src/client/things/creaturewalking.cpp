/*
 * Moves a creature's picture from one tile to the next and animates its feet. walk() records the
 * step and restarts the timer; nextWalkUpdate() then runs updateWalk() and schedules its own
 * repetition through the map and onWalkUpdateDue() for as long as m_walking holds. Each update
 * turns elapsed time into pixels, and from these come the foot phase, the two draw offsets and
 * finally the tile that draws the creature, which depends on the fresh offset. terminateWalk()
 * resets this state and applies a speed that was held back during the step.
 */
#include "creature.h"
#include "scriptevents.h"
#include "sessionstate.h"
#include "speedformula.h"
#include "spritemanager.h"
#include "worldmap.h"
#include "worldtile.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/app/graphicalapplication.h>

#include <algorithm>
#include <cmath>
#include <limits>

SpeedFormula g_speedFormula;

namespace {

constexpr int VersionBeatRounding = 900;
constexpr int VersionTripleDiagonal = 810;
constexpr int DefaultGroundSpeed = 150;
constexpr int WalkFinishDelay = 50;

int64_t now() { return g_clock.millis(); }

} // namespace

// Milliseconds for one step: ground speed * 1000 / speed, then adjusted. Ground 150 and speed 220
// give 681, rounded up to 700 with a beat of 50 where rounding applies; a diagonal step on a
// version above 810 takes 2100.
uint16_t Creature::getStepDuration(const WorldMap& map, bool ignoreDiagonal, Qln::Direction dir)
{
    if(m_speed == 0)
        return 0;

    // Without a direction this measures the last step by its target tile; with one, a step about
    // to be taken from the prewalking position. An invalid target falls back to that position.
    Position tilePos = dir == Qln::InvalidDirection ? m_lastStepToPosition : getPrewalkingPosition(true).neighbour(dir);
    if(!tilePos.isValid())
        tilePos = getPrewalkingPosition(true);
    int groundSpeed = 0;
    if(const WorldTile* tile = map.getWorldTile(tilePos)) {
        // A known tile with ground speed 0 counts as 150. With no tile the value stays 0, and the
        // calculation below starts from a plain 1000.
        groundSpeed = tile->getGroundSpeed();
        if(groundSpeed == 0)
            groundSpeed = DefaultGroundSpeed;
    }

    const bool speedFormula = g_features.has(feature::SpeedFormula);
    // The doubled value is cut to 16 bits, so 32768 becomes 0. The tests on speed below are
    // therefore needed even though m_speed is not 0.
    const uint16_t speed = speedFormula ? static_cast<uint16_t>(m_speed * 2) : m_speed;

    int64_t interval = groundSpeed > 0 && speed > 0 ? int64_t(groundSpeed) * 1000 : 1000;
    if(speedFormula && g_speedFormula.isSet()) {
        double factor = 1;
        if(speed > -g_speedFormula.b) {
            // ln needs a positive argument, and the factor must be a finite number.
            const double argument = (speed / 2) + g_speedFormula.b;
            if(argument > 0) {
                // Adding 0.5 before floor rounds to the nearest whole number. The minimum of 1
                // keeps the division from lengthening the step or dividing by zero.
                const double value = std::floor(g_speedFormula.a * std::log(argument) + g_speedFormula.c + 0.5);
                if(std::isfinite(value))
                    factor = std::max(1.0, value);
            }
        }
        interval = static_cast<int64_t>(std::floor(double(interval) / factor));
    } else if(speed != 0) {
        interval /= speed;
    } else {
        interval = 1000; // a doubled speed that wrapped to 0
    }

    const int beat = g_session.serverBeat;
    if(g_session.clientVersion >= VersionBeatRounding && !g_features.has(feature::NewWalking) && beat > 0)
        interval = static_cast<int64_t>(std::ceil(double(interval) / beat) * beat);
    // No step is shorter than one beat. This comes before the diagonal factor, so a diagonal step
    // takes at least two or three beats.
    interval = std::max<int64_t>(interval, beat);

    // Looks at the last step's direction and not at dir. Callers that want the straight duration,
    // such as the pixel and foot timing, pass ignoreDiagonal.
    if(!ignoreDiagonal && Qln::isDiagonal(m_lastStepDirection))
        interval *= g_session.clientVersion > VersionTripleDiagonal ? 3 : 2;

    if(!isServerWalking() && g_features.has(feature::ClientWalkDelay))
        interval += 25;
    // Replaces the whole result, including the diagonal factor, so it has to stay last.
    if(isServerWalking() && g_features.has(feature::NewWalking) && m_stepDurationOverride != 0)
        interval = m_stepDurationOverride;

    return static_cast<uint16_t>(interval);
}

float Creature::getStepProgress(const WorldMap& map)
{
    // A creature that cannot walk (speed 0) makes no progress.
    const uint16_t duration = getStepDuration(map);
    if(duration == 0)
        return 0;
    // Not capped: the value goes above 1 when the step is overdue.
    return static_cast<float>(m_walkTimer.ticksElapsed()) / static_cast<float>(duration);
}

int Creature::getStepTicksLeft(const WorldMap& map)
{
    // Becomes negative once the step has lasted longer than its duration.
    return static_cast<int>(int64_t(getStepDuration(map)) - m_walkTimer.ticksElapsed());
}

void Creature::walk(WorldMap& map, const Position& oldPos, const Position& newPos)
{
    if(oldPos == newPos)
        return;

    // A new step can begin before the old one was terminated. The held-back speed must be in place
    // before nextWalkUpdate computes this step's duration.
    if(m_hasPendingSpeed) {
        m_speed = m_pendingSpeed;
        m_pendingSpeed = 0;
        m_hasPendingSpeed = false;
    }

    const Qln::Direction direction = getDirectionFromPos(oldPos, newPos);
    m_lastStepDirection = direction;
    m_lastStepFromPosition = oldPos;
    m_lastStepToPosition = newPos;
    m_walking = true;
    m_direction = direction;
    m_walkDirection = direction;

    m_walkTimer.restart();
    // updateWalk lets this count only grow, so it must be reset together with the timer or the new
    // step would start where the old one ended.
    m_walkedPixels = 0;

    // Keeps the feet moving from one step straight into the next; otherwise they would drop to the
    // standing phase shortly after the new step began.
    if(m_walkFinishAnimEvent) {
        m_walkFinishAnimEvent->cancel();
        m_walkFinishAnimEvent = nullptr;
    }

    nextWalkUpdate(map);
}

void Creature::stopWalk()
{
    if(m_walking)
        terminateWalk();
}

void Creature::setSpeed(WorldMap& map, uint16_t speed)
{
    const uint16_t old = m_speed;
    // Changing the speed in mid-step would change the step's duration and make the creature jump
    // ahead or stall. A speed of 0 has no such duration to protect, so the new value applies at
    // once.
    if(m_walking && old != 0) {
        // Applied when the step ends.
        m_pendingSpeed = speed;
        m_hasPendingSpeed = true;
    } else {
        m_speed = speed;
    }
    if(m_walking)
        nextWalkUpdate(map);
    raiseObjectEvent(*this, "onSpeedChange", m_speed, old);
}

void Creature::onWalkUpdateDue(WorldMap& map)
{
    // This event is the one now running, so it is forgotten before nextWalkUpdate would cancel it.
    m_walkUpdateEvent = nullptr;
    nextWalkUpdate(map);
}

void Creature::nextWalkUpdate(WorldMap& map)
{
    // walk() and setSpeed() also come here directly; cancelling keeps a single chain of updates.
    if(m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent = nullptr;
    }

    updateWalk(map);
    // updateWalk may just have ended the step, and then nothing more is scheduled.
    if(!m_walking)
        return;

    int delay;
    if(g_features.has(feature::FrameWalking)) {
        // A 500 ms step at 60 frames per second gives 8 ms. The two max calls rule out a delay of
        // 0 and a division by a frame rate of 0.
        delay = std::max(1, getStepDuration(map, true) / std::max(g_app.getFps(), 1));
    } else {
        const int spriteSize = g_sprites.getSpriteSize();
        // No sprite size yet: one update per step.
        delay = spriteSize > 0 ? static_cast<int>(float(getStepDuration(map)) / float(spriteSize))
                               : getStepDuration(map);
    }

    m_walkUpdateEvent = map.scheduleWalkUpdate(self(), delay);
}

void Creature::updateWalk(WorldMap& map)
{
    const int spriteSize = g_sprites.getSpriteSize();
    const bool frameWalking = g_features.has(feature::FrameWalking);
    // Uses the straight duration even for diagonal steps, so the pixels are covered before the
    // longer step time is over. The extra 10 ms slow the movement slightly when it is not tied to
    // frames.
    const int stepDuration = getStepDuration(map, true) + (frameWalking ? 0 : 10);
    const int64_t elapsed = m_walkTimer.ticksElapsed();
    const int fps = g_app.getFps();

    int walked = spriteSize;
    int ahead = spriteSize;
    // A step of no duration counts as walked.
    if(stepDuration > 0) {
        const float rate = float(spriteSize) / float(stepDuration);
        const auto pixels = [&](double ticks) {
            return static_cast<int>(std::min<double>(spriteSize, std::trunc(ticks * rate)));
        };
        // With a step of 310 + 10 ms and 32 pixels the rate is 0.1: after 100 ms 10 pixels are
        // walked, and looking 15 ms ahead gives 11. The result is capped at the sprite size.
        walked = pixels(double(elapsed));
        if(!frameWalking)
            ahead = pixels(double(elapsed) + 15);
        else if(fps > 0)
            ahead = pixels(double(elapsed) + std::max(1000.0f / float(fps), 1.0f));
    }

    // Never goes back within a step, so the creature does not slide backwards if the computed
    // duration grows. The counts are held in 8 bits, which limits the sprite size to 255.
    m_walkedPixels = static_cast<uint8_t>(std::max<int>(m_walkedPixels, walked));

    updateWalkAnimation(map, static_cast<uint8_t>(walked));
    updateWalkOffset(m_walkedPixels, false);
    updateWalkOffset(static_cast<uint8_t>(std::max<int>(m_walkedPixels, ahead)), true);
    // Reads m_walkOffset[0], so it must follow the offset update.
    updateWalkingTile(map);

    // Compares with the full duration, diagonal factor included. The local player's step is not
    // ended here, even when its time is up.
    if(!isLocalPlayer() && m_walking && m_walkTimer.ticksElapsed() >= getStepDuration(map))
        terminateWalk();
}

void Creature::updateWalkOffset(uint8_t totalPixelsWalked, bool inNextFrame)
{
    // The part of the step still ahead, towards the tile the creature came from.
    const int rest = g_sprites.getSpriteSize() - totalPixelsWalked;
    int towardsX = 0; // +1: drawn right of the tile, -1: left
    int towardsY = 0; // +1: drawn below the tile, -1: above
    switch(m_walkDirection) {
        case Qln::North: towardsY = 1; break;
        case Qln::South: towardsY = -1; break;
        case Qln::East: towardsX = -1; break;
        case Qln::West: towardsX = 1; break;
        case Qln::NorthEast: towardsX = -1, towardsY = 1; break;
        case Qln::SouthEast: towardsX = -1, towardsY = -1; break;
        case Qln::SouthWest: towardsX = 1, towardsY = -1; break;
        case Qln::NorthWest: towardsX = 1, towardsY = 1; break;
        default: break;
    }
    // Walking east with 10 of 32 pixels done leaves 22, so the offset is (-22, 0), and it reaches
    // (0, 0) at the end of the step. Index 0 is the current frame, index 1 the next.
    m_walkOffset[inNextFrame ? 1 : 0] = Point(towardsX * rest, towardsY * rest);
}

void Creature::updateWalkAnimation(const WorldMap& map, uint8_t totalPixelsWalked)
{
    if(m_outfit.category != ThingCategoryCreature)
        return;

    ThingType* type = getRawThingType();
    const AnimatorPtr& animator = type->getAnimator();
    int phases = type->getAnimationPhases();
    if(animator) {
        phases = animator->getAnimationPhases();
        if(phases >= 4 && g_features.has(feature::FrameGroups))
            ++phases;
    }
    // Phase 0 is standing and the rest are for walking. An animator with 8 phases and frame groups
    // counts as 9, which leaves 8 foot phases.
    int footPhases = phases - 1;
    // With fewer than four animator phases the feet just alternate between phases 1 and 2, each
    // for half a step.
    const bool shortAnimation = animator && animator->getAnimationPhases() < 4;
    const bool doubledFootPhases = g_features.has(feature::DoubledFootPhases);

    const uint16_t stepDuration = getStepDuration(map, true);
    uint16_t delay = shortAnimation ? static_cast<uint16_t>(stepDuration >> 1) : stepDuration;
    // Spreads the foot phases over the step: 500 ms and 8 phases give 520 / 8 = 65, and 75 with
    // the 10 added below. With doubled foot phases it is 520 / 16 = 32 and nothing is added.
    if(footPhases > 0 && !shortAnimation)
        delay = static_cast<uint16_t>((stepDuration + 20) / (doubledFootPhases ? footPhases * 2 : footPhases));
    if(!doubledFootPhases)
        delay = static_cast<uint16_t>(delay + 10);
    delay = std::max<uint16_t>(delay, 20);

    if(ThingType* mount = getMountType()) {
        const int mountPhases = mount->getAnimationPhases();
        // The mount shares the phase number, so a mount with fewer phases limits the feet to
        // phases it has. The delay above still follows the outfit's own count.
        if(mountPhases <= footPhases) {
            phases = mountPhases;
            footPhases = mountPhases - 1;
        }
    }

    const int spriteSize = g_sprites.getSpriteSize();
    const auto nextPhase = [&] {
        // The 1 + skips the standing phase: foot step 9 with 8 foot phases gives phase 2.
        return 1 + static_cast<int>(shortAnimation ? m_footStep % 2 : m_footStep % uint32_t(footPhases));
    };
    // Comes first because nextPhase would take a remainder by 0 without foot phases.
    if(footPhases <= 0) {
        m_walkAnimationPhase = 0;
    } else if(now() >= m_footStepTime + delay && totalPixelsWalked < spriteSize) {
        ++m_footStep;
        m_walkAnimationPhase = nextPhase();
        // Adding the delay instead of taking the current time keeps the rhythm steady when updates
        // come late. Past one and a half delays it starts afresh: with a delay of 80, a gap of 100
        // ms adds 80, while 130 ms resets to now.
        m_footStepTime = now() - m_footStepTime > 1.5 * delay ? now() : m_footStepTime + delay;
    } else if(m_walkAnimationPhase == 0 && totalPixelsWalked < spriteSize) {
        // A standing creature lifts its feet as soon as it moves, without waiting for the delay.
        m_walkAnimationPhase = nextPhase();
    }

    if(totalPixelsWalked == spriteSize)
        scheduleWalkFinish("Creature::updateWalkAnimation");
}

void Creature::scheduleWalkFinish(const char* traceName)
{
    // Both the end of the pixels and terminateWalk ask for this; the first request counts and
    // later ones do not postpone it.
    if(m_walkFinishAnimEvent)
        return;
    // The feet come to rest a little after the step.
    m_walkFinishAnimEvent = g_dispatcher.scheduleEvent(traceName, [self = self()] {
        self->m_footStep = 0;
        self->m_walkAnimationPhase = 0;
        self->m_walkFinishAnimEvent = nullptr;
    }, WalkFinishDelay);
}

void Creature::updateWalkingTile(WorldMap& map)
{
    const int spriteSize = g_sprites.getSpriteSize();
    // The sprite's lower right pixel within a 3 by 3 block of tiles whose middle is the prewalking
    // position. Walking east with 32 pixels and no displacement, an offset of -32 gives 31, the
    // tile being left; -31 gives 32, the middle tile.
    const int px = m_walkOffset[0].x - getDisplacementX() + 2 * spriteSize - 1;
    const int py = m_walkOffset[0].y - getDisplacementY() + 2 * spriteSize - 1;

    WorldTile* tile = nullptr;
    for(int dx = -1; dx <= 1 && !tile; ++dx) {
        for(int dy = -1; dy <= 1; ++dy) {
            const int left = (dx + 1) * spriteSize;
            const int top = (dy + 1) * spriteSize;
            if(px < left || px > left + spriteSize - 1 || py < top || py > top + spriteSize - 1)
                continue;
            const Position base = getPrewalkingPosition(false);
            tile = map.getOrCreateWorldTile(Position(base.x + dx, base.y + dy, base.z));
            break;
        }
    }

    // Staying on the same tile is the usual case, and the tile lists are left alone then.
    if(tile == m_walkingTile.get())
        return;
    // Removed before it is added elsewhere, so the creature is not listed by two tiles and drawn
    // twice. This also runs when no tile was found.
    if(m_walkingTile)
        m_walkingTile->removeWalkingCreature(self());
    if(tile) {
        tile->addWalkingCreature(self());
        // A square without things is in no view's tile lists yet.
        if(tile->isEmpty() && tile->getPosition().isValid())
            map.requestVisibleTilesCacheUpdate();
    }
    m_walkingTile = tile;
}

void Creature::terminateWalk()
{
    if(m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent = nullptr;
    }
    if(m_walkingTile) {
        m_walkingTile->removeWalkingCreature(self());
        m_walkingTile = nullptr;
    }

    // The walking state is reset before the event below, so a script that handles it finds the
    // creature standing.
    m_walking = false;
    m_walkedPixels = 0;
    m_walkOffset[0] = Point(0, 0);
    m_walkOffset[1] = Point(0, 0);

    if(m_hasPendingSpeed) {
        // Raised before m_speed is overwritten, so that the new and the old speed can both be
        // passed.
        raiseObjectEvent(*this, "onSpeedChange", m_pendingSpeed, m_speed);
        m_speed = m_pendingSpeed;
        m_pendingSpeed = 0;
        m_hasPendingSpeed = false;
    }

    scheduleWalkFinish("Creature::terminateWalk");
}

Point Creature::getDrawOffset(const WorldMap& map)
{
    const int spriteSize = g_sprites.getSpriteSize();
    const auto elevation = [spriteSize](const WorldTile* tile) {
        // Elevation is given for 32-pixel sprites and scaled to the real size: 8 becomes 16 with
        // 64-pixel sprites. It moves the creature up and left by the same amount.
        return tile ? static_cast<int>(tile->getDrawElevation() * spriteSize / 32.0) : 0;
    };
    // During a step the elevation comes from the tile that currently draws the creature, which can
    // differ from the one at its position.
    if(m_walking) {
        const int e = elevation(m_walkingTile.get());
        return Point(m_walkOffset[0].x - e, m_walkOffset[0].y - e);
    }
    const int e = elevation(map.getWorldTile(getPosition()));
    return Point(-e, -e);
}
