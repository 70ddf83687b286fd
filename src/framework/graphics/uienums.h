#pragma once

#include <cstdint>
#include <string>

// Enumerations that styles name by words, with their word-to-value translations.
namespace Fw {

enum AlignmentFlag : int32_t {
    AlignNone = 0,
    AlignLeft = 1,
    AlignRight = 2,
    AlignTop = 4,
    AlignBottom = 8,
    AlignHorizontalCenter = 16,
    AlignVerticalCenter = 32,
    AlignTopLeft = AlignTop | AlignLeft,
    AlignTopRight = AlignTop | AlignRight,
    AlignBottomLeft = AlignBottom | AlignLeft,
    AlignBottomRight = AlignBottom | AlignRight,
    AlignLeftCenter = AlignLeft | AlignVerticalCenter,
    AlignRightCenter = AlignRight | AlignVerticalCenter,
    AlignTopCenter = AlignTop | AlignHorizontalCenter,
    AlignBottomCenter = AlignBottom | AlignHorizontalCenter,
    AlignCenter = AlignHorizontalCenter | AlignVerticalCenter
};

enum AnchorEdge : int32_t {
    AnchorNone = 0,
    AnchorTop,
    AnchorBottom,
    AnchorLeft,
    AnchorRight,
    AnchorVerticalCenter,
    AnchorHorizontalCenter
};

enum WidgetStateFlag : int32_t {
    InvalidState = -1,
    DefaultState = 0,
    ActiveState = 1,
    FocusState = 2,
    HoverState = 4,
    PressedState = 8,
    DisabledState = 16,
    CheckedState = 32,
    OnState = 64,
    FirstState = 128,
    MiddleState = 256,
    LastState = 512,
    AlternateState = 1024,
    DraggingState = 2048,
    HiddenState = 4096,
    MobileState = 8192,
    // One past the highest state bit: the states are walked by doubling from 1 below it.
    LastWidgetState = 16384
};

enum AutoFocusPolicy : int32_t {
    AutoFocusNone = 0,
    AutoFocusFirst,
    AutoFocusLast
};

// Lower case, every space removed; unknown words give AlignNone.
AlignmentFlag alignmentFromText(std::string text);
// Lower case, every space removed; unknown words give AnchorNone.
AnchorEdge anchorEdgeFromText(std::string text);
// Lower case, surrounding white space removed; unknown words give InvalidState.
WidgetStateFlag widgetStateFromText(std::string text);
// Lower case, surrounding white space removed; unknown words give AutoFocusNone.
AutoFocusPolicy autoFocusPolicyFromText(std::string text);

} // namespace Fw
