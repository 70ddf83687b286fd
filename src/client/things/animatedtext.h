#pragma once

#include "awarerange.h"
#include "thing.h"

#include <framework/graphics/cachedtext.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>

#include <cstdint>
#include <string>

class AnimatedText;
using AnimatedTextPtr = stdext::shared_object_ptr<AnimatedText>;

// A short coloured text floating up from a tile; the map removes it after 1250 ms.
class AnimatedText : public Thing
{
public:
    static constexpr int Lifetime = 1250;
    // How long a shown number still takes in the numbers arriving after it.
    static constexpr int MergeWindow = 500;

    AnimatedText();
    ~AnimatedText() override = default;

    bool isAnimatedText() override { return true; }
    // Restarts the rise.
    void onAppear(WorldMap& map) override;

    // dest is the point above the text's tile; visibleHeight is the height of visibleRect.
    // Only what the local player sees within the aware range is drawn.
    void drawText(const AwareRange& range, const Point& dest, const Rect& visibleRect, int visibleHeight);
    // Adds the other text's number to this one when both look alike, this one
    // is still young and the sum stays a 32-bit number.
    bool merge(const AnimatedTextPtr& other);

    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    void setText(const std::string& text) { m_cachedText.setText(text); }
    std::string getText() const { return m_cachedText.getText(); }
    void setOffset(const Point& offset) { m_offset = offset; }
    const Point& getOffset() const { return m_offset; }
    const CachedText& getCachedText() const { return m_cachedText; }
    CachedText& getCachedText() { return m_cachedText; }
    int64_t getStartTicks() const { return m_animationStart; }

private:
    Color m_color = Color::white;
    int64_t m_animationStart = 0;
    CachedText m_cachedText;
    Point m_offset;
};
