/*
 * Runs the timed effects of a creature: outfit colour fade, timed square, blinking shield,
 * progress bar and jump. Each effect writes plain members, several of which the drawing code
 * reads, and uses dispatcher events to change them later. The fade, the progress bar and the jump
 * compute their state from the time since their start, so a late event does not make them run
 * longer. Effects that keep their event in a member cancel it before a restart, so two chains
 * never write the same member.
 */
#include "creature.h"
#include "scriptevents.h"

#include <framework/core/eventdispatcher.h>
#include <framework/stdext/math.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int OutfitColorInterval = 100;
constexpr int TimedSquareDuration = 1000;
constexpr int ShieldBlinkInterval = 500;
constexpr int ProgressBarInterval = 50;

// Takes the pointer by reference and clears it as well, so the member never refers to a cancelled
// event. Null is accepted.
template<class E>
void cancel(stdext::shared_object_ptr<E>& event)
{
    if(event) {
        event->cancel();
        event = nullptr;
    }
}

Color plus(const Color& from, const Color& delta, float times)
{
    return Color(from.r + delta.r * times, from.g + delta.g * times, from.b + delta.b * times, from.a + delta.a * times);
}

} // namespace

void Creature::setOutfitColor(const Color& color, int duration)
{
    // Without this an older fade would keep writing m_outfitColor in turn with the new one.
    cancel(m_outfitColorUpdateEvent);
    if(duration <= 0) {
        m_outfitColor = color;
        return;
    }
    const float d = float(duration);
    // Change per millisecond for each channel: from 0.2 to 1.0 in 400 ms is 0.002. The early
    // return above keeps the divisor from being 0.
    const Color delta((color.r - m_outfitColor.r) / d, (color.g - m_outfitColor.g) / d, (color.b - m_outfitColor.b) / d,
                      (color.a - m_outfitColor.a) / d);
    m_outfitColorTimer.restart();
    updateOutfitColor(m_outfitColor, color, delta, duration);
}

void Creature::updateOutfitColor(const Color& from, const Color& to, const Color& delta, int duration)
{
    const int64_t elapsed = m_outfitColorTimer.ticksElapsed();
    // Ends on the exact target, free of the rounding that the multiplied delta brings.
    if(elapsed >= duration) {
        m_outfitColor = to;
        return;
    }
    m_outfitColor = plus(from, delta, float(elapsed));
    // The colours are captured by value, because the references need not be valid any more when
    // the event runs.
    m_outfitColorUpdateEvent = g_dispatcher.scheduleEvent("Creature::updateOutfitColor", [self = self(), from, to, delta, duration] {
        self->updateOutfitColor(from, to, delta, duration);
    }, OutfitColorInterval);
}

void Creature::addTimedSquare(uint8_t colorIndex)
{
    m_showTimedSquare = true;
    m_timedSquareColor = Color::from8bit(colorIndex);
    // Not stored: each call hides the square a second after itself.
    g_dispatcher.scheduleEvent("Creature::addTimedSquare", [self = self()] { self->m_showTimedSquare = false; },
                               TimedSquareDuration);
}

void Creature::scheduleShieldUpdate()
{
    cancel(m_shieldUpdateEvent);
    m_shieldUpdateEvent = g_dispatcher.scheduleEvent("Creature::scheduleShieldUpdate", [self = self()] {
        // Cleared first, since updateShield may schedule the next event and would otherwise cancel
        // the one now running.
        self->m_shieldUpdateEvent = nullptr;
        self->updateShield();
    }, ShieldBlinkInterval);
}

void Creature::updateShield()
{
    m_showShieldTexture = !m_showShieldTexture;
    // While a shield is set to blink the chain renews itself, giving 500 ms shown and 500 ms
    // hidden.
    if(m_shield != 0 && m_shieldBlink)
        scheduleShieldUpdate();
    else if(!m_shieldBlink)
        m_showShieldTexture = true;
    // shield 0 while blinking: the image stays as toggled
}

void Creature::updateDisplayShield(const std::vector<CreaturePtr>& spectators)
{
    if(!isLocalPlayer())
        return;
    // Shield values 3 to 10 of the local player switch the display off: 2 gives true, 5 gives
    // false, 11 gives true.
    const bool display = m_shield < 3 || m_shield > 10;
    for(const CreaturePtr& creature : spectators) {
        if(creature->isPlayer() && creature->canBeSeen() && creature->getShield() == 1)
            creature->setCanDisplayShield(display);
    }
}

void Creature::setProgressBar(uint32_t duration, bool leftToRight)
{
    cancel(m_progressBarUpdateEvent);
    if(duration != 0) {
        m_progressBarTimer.restart();
        // The first update runs at once, so scripts get an onProgressBarUpdate before the
        // onProgressBarStart below.
        updateProgressBar(duration, leftToRight);
    } else {
        m_progressBarPercent = 0;
    }
    raiseObjectEvent(*this, "onProgressBarStart", duration, leftToRight);
}

void Creature::updateProgressBar(uint32_t duration, bool leftToRight)
{
    const int64_t elapsed = m_progressBarTimer.ticksElapsed();
    if(elapsed < int64_t(duration)) {
        const double share = double(elapsed) / double(duration) * 100;
        // After 250 of 1000 ms share is 25. Left to right shows 25; the other way gives 25 - 100,
        // whose absolute value 75 makes the bar shrink from full to empty.
        const double value = leftToRight ? share : share - 100;
        m_progressBarPercent = static_cast<uint8_t>(std::abs(value));
        m_progressBarUpdateEvent = g_dispatcher.scheduleEvent("Creature::updateProgressBar", [self = self(), duration, leftToRight] {
            self->m_progressBarUpdateEvent = nullptr;
            self->updateProgressBar(duration, leftToRight);
        }, ProgressBarInterval);
    } else {
        m_progressBarPercent = 0;
    }
    raiseObjectEvent(*this, "onProgressBarUpdate", m_progressBarPercent, duration, leftToRight);
}

void Creature::jump(int height, int duration)
{
    // A non-zero offset marks a jump in progress, and a second one is ignored until it has landed.
    if(m_jumpOffset.x != 0 || m_jumpOffset.y != 0)
        return;
    m_jumpTimer.restart();
    m_jumpHeight = float(height);
    m_jumpDuration = float(duration);
    updateJump();
}

void Creature::updateJump()
{
    const double t = double(m_jumpTimer.ticksElapsed());
    const double d = m_jumpDuration;
    // Also protects the divisions below: a duration of 0 or a height of 0 would otherwise divide
    // by zero.
    if(t >= d || m_jumpHeight == 0) {
        // Landed; a jump of no height ends at once.
        m_jumpOffset = PointF(0, 0);
        return;
    }

    // The height follows a * t * t + b * t, which is 0 at the start and the end and peaks halfway.
    // Height 32 in 400 ms gives a = -0.0008 and b = 0.32, so at 200 ms the result is 32.
    const double a = float(-4 * m_jumpHeight / (m_jumpDuration * m_jumpDuration));
    const double b = float(4 * m_jumpHeight / m_jumpDuration);
    const double height = (a * t + b) * t;
    m_jumpOffset = PointF(float(height), float(height));

    // The next event comes when the drawn height has moved by a whole pixel.
    const double r = stdext::round(height);
    const double half = std::trunc(d * 0.5);
    // 1 while rising, -1 while falling; exactly at the top the current value is kept.
    const auto sideOf = [half](double time, int current) { return time < half ? 1 : time > half ? -1 : current; };
    int s = sideOf(t, 0);
    double next = t;
    for(int i = 1; i <= 2; ++i) {
        // Solves the parabola for the time at which the height is i pixels further on; s picks the
        // rising or the falling root. In the example above, from t = 0 the first pixel is reached
        // after 3 ms. Near the top the wanted height may lie above the peak, and the max with 0
        // then yields the time of the peak. If rounding gives the current time again, two pixels
        // are tried.
        next = stdext::round((std::sqrt(std::max(0.0, (r + i * s) * 4 * a + b * b)) * s - b) * 0.5 / a);
        s = sideOf(next, s);
        if(next != t)
            break;
    }
    const int delay = std::max(0, static_cast<int>(next - t));
    g_dispatcher.scheduleEvent("Creature::updateJump", [self = self()] { self->updateJump(); }, delay);
}
