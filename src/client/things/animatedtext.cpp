/*
 * Draws a number that rises from its tile and lets later numbers join it. Position depends only on
 * the time since m_animationStart, so drawing keeps no state between frames. A merge changes the
 * text but not that start, so the rise goes on unbroken.
 */
#include "animatedtext.h"
#include "featureset.h"
#include "localplayer.h"

#include <framework/core/clock.h>
#include <framework/graphics/fontmanager.h>
#include <framework/stdext/cast.h>

#include <cmath>
#include <limits>

AnimatedText::AnimatedText() : m_animationStart(g_clock.millis())
{
    m_cachedText.setFont(g_fonts.getFont("verdana-11px-rounded"));
}

void AnimatedText::onAppear(WorldMap&) { m_animationStart = g_clock.millis(); }

void AnimatedText::drawText(const AwareRange& range, const Point& dest, const Rect& visibleRect, int visibleHeight)
{
    if(!localPlayerSees(range, getPosition()))
        return;
    const float t = static_cast<float>(g_clock.millis() - m_animationStart);
    const Size& size = m_cachedText.getTextSize();
    const int w = size.width();
    const int h = size.height();

    int x = dest.x - w / 2;
    // The leftward drift speeds up with age: at t = 1000 it is (0.00512 + 0.0032) * 1000, about 8
    // pixels.
    if(g_features.has(feature::TextDrift))
        x = static_cast<int>(static_cast<float>(x) - (t * 0.00000512f + 0.0032f) * t);
    x += m_offset.x;
    const double height = visibleHeight;
    // Scales with the view: at height 480 the text starts 9.6 pixels above dest and has risen 23
    // more after 1000 ms.
    int y = static_cast<int>(dest.y - (height * 0.06 * double(t) * 0.0008 + height * 0.02));
    y += m_offset.y;

    const Rect rect(Point(x, y), Point(x + w - 1, y + h - 1));
    // A text that would be cut at an edge is not drawn at all.
    if(visibleRect.contains(rect.topLeft()) && visibleRect.contains(rect.bottomRight()))
        m_cachedText.draw(rect, m_color, getShader());
}

bool AnimatedText::merge(const AnimatedTextPtr& other)
{
    if(!other || !(m_color == other->getColor()))
        return false;
    if(m_cachedText.getFont() != other->getCachedText().getFont())
        return false;
    // Counted from the start of the rise, so merging does not extend the window.
    if(g_clock.millis() - m_animationStart > MergeWindow)
        return false;
    int32_t shown = 0;
    int32_t added = 0;
    if(!stdext::safe_cast(getText(), shown) || !stdext::safe_cast(other->getText(), added))
        return false;
    // Server numbers near the 32-bit limits: both stay shown rather than wrap.
    const int64_t sum = int64_t(shown) + added;
    if(sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max())
        return false;
    setText(stdext::to_string(static_cast<int32_t>(sum)));
    return true;
}
