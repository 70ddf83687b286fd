/*
 * Translates the words of styles into enumeration values. Each public function normalizes its own
 * copy of the text, then searches a fixed table and falls back to a given value for an unknown
 * word. Alignments and anchors drop every space, while states and focus policies lose only the
 * white space around the word.
 */
#include "uienums.h"

#include <framework/stdext/string.h>

#include <algorithm>
#include <utility>

namespace {

void lowerAscii(std::string& text)
{
    // Only A to Z change; bytes of other characters stay as they are, whatever the locale.
    for(char& c : text)
        if(c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

std::string withoutSpaces(std::string text)
{
    lowerAscii(text);
    // Joins words, so "Top Left" becomes "topleft"; tabs are not removed.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string trimmed(std::string text)
{
    lowerAscii(text);
    stdext::trim(text);
    return text;
}

template<class Enum, size_t N>
Enum lookup(const std::string& word, const std::pair<const char*, Enum> (&names)[N], Enum unknown)
{
    // The whole word must match, as word is a std::string and == compares the characters, not the
    // pointers.
    for(const auto& [name, value] : names)
        if(word == name)
            return value;
    return unknown;
}

} // namespace

namespace Fw {

AlignmentFlag alignmentFromText(std::string text)
{
    // A single side also centers on the other axis: "left" gives AlignLeftCenter, 1 | 32 = 33, not
    // the bare AlignLeft.
    static const std::pair<const char*, AlignmentFlag> names[] = {
        {"topleft", AlignTopLeft}, {"topright", AlignTopRight}, {"bottomleft", AlignBottomLeft},
        {"bottomright", AlignBottomRight}, {"left", AlignLeftCenter}, {"right", AlignRightCenter},
        {"top", AlignTopCenter}, {"bottom", AlignBottomCenter}, {"center", AlignCenter}};
    return lookup(withoutSpaces(std::move(text)), names, AlignNone);
}

AnchorEdge anchorEdgeFromText(std::string text)
{
    static const std::pair<const char*, AnchorEdge> names[] = {
        {"top", AnchorTop}, {"bottom", AnchorBottom}, {"left", AnchorLeft}, {"right", AnchorRight},
        {"verticalcenter", AnchorVerticalCenter}, {"horizontalcenter", AnchorHorizontalCenter}};
    return lookup(withoutSpaces(std::move(text)), names, AnchorNone);
}

WidgetStateFlag widgetStateFromText(std::string text)
{
    // "default" is not in the table and so gives InvalidState. That value is -1, with every bit
    // set, so compare against it before using the result as a mask.
    static const std::pair<const char*, WidgetStateFlag> names[] = {
        {"active", ActiveState}, {"focus", FocusState}, {"hover", HoverState}, {"pressed", PressedState},
        {"disabled", DisabledState}, {"checked", CheckedState}, {"on", OnState}, {"first", FirstState},
        {"middle", MiddleState}, {"last", LastState}, {"alternate", AlternateState}, {"dragging", DraggingState},
        {"hidden", HiddenState}, {"mobile", MobileState}};
    return lookup(trimmed(std::move(text)), names, InvalidState);
}

AutoFocusPolicy autoFocusPolicyFromText(std::string text)
{
    // "none" needs no entry, since the fallback is already AutoFocusNone.
    static const std::pair<const char*, AutoFocusPolicy> names[] = {{"first", AutoFocusFirst}, {"last", AutoFocusLast}};
    return lookup(trimmed(std::move(text)), names, AutoFocusNone);
}

} // namespace Fw
