#pragma once

#include "awarerange.h"
#include "qln.h"
#include "thing.h"

#include <framework/core/scheduledevent.h>
#include <framework/graphics/cachedtext.h>
#include <framework/stdext/color.h>
#include <framework/stdext/rect.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

class StaticText;
using StaticTextPtr = stdext::shared_object_ptr<StaticText>;

// The speech bubble of one speaker in one talk mode: its recent messages,
// each shown for its own time. The map runs their timer and removes the
// bubble with its last one.
class StaticText : public Thing
{
public:
    static constexpr size_t MaxMessages = 11;
    static constexpr int WrapWidth = 275;

    StaticText();
    ~StaticText() override = default;

    static StaticTextPtr create() { return stdext::make_shared_object<StaticText>(); }

    bool isStaticText() override { return true; }

    bool addMessage(const std::string& name, Qln::MessageMode mode, const std::string& text);
    // texts alternate text and colour entries; an empty colour is the bubble's.
    // False, changing nothing, for an odd or empty list, or another speaker or
    // mode than the bubble's messages have. A message pushed out by it takes
    // the update event with it.
    bool addColoredMessage(const std::string& name, Qln::MessageMode mode, const std::vector<std::string>& texts);

    // dest is the point above the speaker; the bubble is kept inside parentRect.
    // Only what the local player sees within the aware range is drawn.
    void drawText(const AwareRange& range, const Point& dest, const Rect& parentRect);
    // The rectangle drawText draws into.
    Rect getTextRect(const Point& dest, const Rect& parentRect) const;

    void setText(const std::string& text) { m_cachedText.setText(text); }
    void setFont(const std::string& fontName);
    void setColor(const Color& color) { m_color = color; }
    const Color& getColor() const { return m_color; }
    std::string getText() const { return m_cachedText.getText(); }
    const CachedText& getCachedText() const { return m_cachedText; }
    CachedText& getCachedText() { return m_cachedText; }

    const std::string& getName() const { return m_name; }
    Qln::MessageMode getMessageMode() const { return m_mode; }
    // The oldest message's entries; empty without messages.
    std::vector<std::string> getFirstMessage() const;
    size_t getMessageCount() const { return m_messages.size(); }
    // Clock time at which the oldest message leaves; 0 without messages.
    int64_t getFirstExpiry() const { return m_messages.empty() ? 0 : m_messages.front().expiry; }
    // The (text, colour) pairs of the last composition.
    const std::vector<std::string>& getComposedParts() const { return m_composed; }

    // The pending expiry of the oldest message, null when none is scheduled.
    const ScheduledEventPtr& getUpdateEvent() const { return m_updateEvent; }
    void setUpdateEvent(ScheduledEventPtr event) { m_updateEvent = std::move(event); }
    // Milliseconds until the oldest message leaves, at least 0.
    int32_t getUpdateWait() const;
    // The oldest message leaves; false when none is left.
    bool expireFirstMessage();

private:
    struct Message
    {
        std::vector<std::string> texts;
        int64_t expiry = 0;
    };

    void compose();

    std::deque<Message> m_messages;
    std::string m_name;
    Qln::MessageMode m_mode = Qln::MessageNone;
    Color m_color = Color::white;
    CachedText m_cachedText;
    ScheduledEventPtr m_updateEvent;
    std::vector<std::string> m_composed;
};
