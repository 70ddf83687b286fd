/*
 * Keeps the queued messages of a speech bubble and draws them as one wrapped, coloured text.
 * Adding a message, or expiring one while others remain, runs compose, which rebuilds the whole
 * text. No timer is started here: the owner schedules by getUpdateWait and calls
 * expireFirstMessage when it is due.
 */
#include "statictext.h"
#include "localplayer.h"

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/graphics/fontmanager.h>
#include <framework/stdext/format.h>

#include <algorithm>

namespace {

constexpr int MillisPerByte = 60;
constexpr int MinimumDuration = 3000;

bool isLongMode(int mode) { return mode == 3 || mode == 35 || mode == 43; }

} // namespace

StaticText::StaticText() { m_cachedText.setFont(g_fonts.getFont("verdana-11px-rounded")); }

void StaticText::setFont(const std::string& fontName) { m_cachedText.setFont(g_fonts.getFont(fontName)); }

bool StaticText::addMessage(const std::string& name, Qln::MessageMode mode, const std::string& text)
{
    return addColoredMessage(name, mode, {text, ""});
}

bool StaticText::addColoredMessage(const std::string& name, Qln::MessageMode mode, const std::vector<std::string>& texts)
{
    if(texts.empty() || texts.size() % 2 != 0)
        return false;
    // Speaker and mode bind only while messages exist; an empty bubble takes both from the next
    // message.
    if(!m_messages.empty()) {
        if(name != m_name || mode != m_mode)
            return false;
        if(m_messages.size() >= MaxMessages) {
            m_messages.pop_front();
            // The event was timed for the message just dropped and would otherwise expire the next
            // one too early.
            if(m_updateEvent) {
                m_updateEvent->cancel();
                m_updateEvent = nullptr;
            }
        }
    } else {
        m_name = name;
        m_mode = mode;
    }

    size_t bytes = 0;
    // Steps over the colour entries, so only shown text lengthens the duration.
    for(size_t i = 0; i < texts.size(); i += 2)
        bytes += texts[i].size();
    // 40 bytes give 2400, raised to 3000; 100 bytes give 6000. Long modes double the result, so
    // they last at least 6000.
    int64_t duration = std::max<int64_t>(int64_t(bytes) * MillisPerByte, MinimumDuration);
    if(isLongMode(mode))
        duration *= 2;

    m_messages.push_back({texts, g_clock.millis() + duration});
    compose();
    return true;
}

std::vector<std::string> StaticText::getFirstMessage() const
{
    return m_messages.empty() ? std::vector<std::string>() : m_messages.front().texts;
}

int32_t StaticText::getUpdateWait() const
{
    if(m_messages.empty())
        return 0;
    // The wait on the low 32 bits of both clock times.
    const int32_t wait = static_cast<int32_t>(static_cast<uint32_t>(m_messages.front().expiry) -
                                              static_cast<uint32_t>(g_clock.millis()));
    // Messages leave oldest first, so a short one may be overdue when it reaches the front; its
    // wait is then 0, not negative.
    return std::max(wait, 0);
}

bool StaticText::expireFirstMessage()
{
    if(!m_messages.empty())
        m_messages.pop_front();
    // Returns before compose, so the cached text still holds the last message.
    if(m_messages.empty())
        return false;
    compose();
    return true;
}

void StaticText::compose()
{
    std::vector<std::string> parts;
    switch(static_cast<int>(m_mode)) {
        case 1:
        case 2:
        case 3: {
            const char* verb = m_mode == 1 ? " says:\n" : m_mode == 2 ? " whispers:\n" : " yells:\n";
            parts.push_back(m_name + verb);
            // The same colour as m_color below, so the heading matches texts without a colour of
            // their own.
            parts.push_back("#EFEF00");
            m_color = Color::fromBytes(239, 239, 0);
            break;
        }
        case 9:
        case 34:
        case 35:
        case 43:
        case 44:
            m_color = Color::fromBytes(254, 101, 0);
            break;
        case 10:
        case 51:
            parts.push_back(m_name + " says:\n");
            parts.push_back("#5FF7F7");
            m_color = Color::fromBytes(95, 247, 247);
            break;
        // Logs at each composition and leaves m_color as it was.
        default:
            g_logger.warning(stdext::format("Unknown speak type: %d", static_cast<int>(m_mode)));
            break;
    }

    for(size_t m = 0; m < m_messages.size(); ++m) {
        const std::vector<std::string>& texts = m_messages[m].texts;
        for(size_t i = 0; i < texts.size(); i += 2) {
            parts.push_back(texts[i]);
            parts.push_back(texts[i + 1].empty() ? m_color.toString() : texts[i + 1]);
        }
        // The last pair is text then colour, so size() - 2 is the text: "hi" and "yo" become
        // "hi\n" and "yo", each followed by its colour.
        if(m + 1 < m_messages.size())
            parts[parts.size() - 2] += "\n";
    }

    m_composed = parts;
    m_cachedText.setColoredText(parts);
    // Wrapping follows setColoredText because it works on the text just set.
    m_cachedText.wrapText(WrapWidth);
}

Rect StaticText::getTextRect(const Point& dest, const Rect& parentRect) const
{
    const Size& size = m_cachedText.getTextSize();
    // For a 100 x 30 text at (200, 100) the corner is (170, 75): centred 20 right of dest and
    // reaching 5 below it.
    Rect rect(Point(dest.x - size.width() / 2 + 20, dest.y - size.height() + 5), size);
    rect.moveInside(parentRect);
    return rect;
}

void StaticText::drawText(const AwareRange& range, const Point& dest, const Rect& parentRect)
{
    if(!localPlayerSees(range, getPosition()))
        return;
    m_cachedText.draw(getTextRect(dest, parentRect), m_color, getShader());
}
