/*
 * Forward-declares the widget and layout classes and names the shared pointers to them, so that
 * headers can mention these types without including each other, and defines the enums for focus
 * changes and drawing panes.
 */
#pragma once

#include <framework/stdext/shared_object.h>

#include <deque>

class UIWidget;
class UILayout;
class UIAnchorLayout;
class UIBoxLayout;
class UIVerticalLayout;
class UIHorizontalLayout;
class UIGridLayout;
class UIManager;

using UIWidgetPtr = stdext::shared_object_ptr<UIWidget>;
using UILayoutPtr = stdext::shared_object_ptr<UILayout>;
using UIAnchorLayoutPtr = stdext::shared_object_ptr<UIAnchorLayout>;
using UIBoxLayoutPtr = stdext::shared_object_ptr<UIBoxLayout>;
using UIVerticalLayoutPtr = stdext::shared_object_ptr<UIVerticalLayout>;
using UIHorizontalLayoutPtr = stdext::shared_object_ptr<UIHorizontalLayout>;
using UIGridLayoutPtr = stdext::shared_object_ptr<UIGridLayout>;
using UIWidgetList = std::deque<UIWidgetPtr>;

namespace Fw {
// Why the focus moved.
enum FocusReason : int32_t {
    MouseFocusReason = 0,
    KeyboardFocusReason = 1,
    ActiveFocusReason = 2
};
// The panes a frame is recorded in.
enum DrawPane : int32_t {
    // The numbers start at 1, so a zeroed value names none of the panes.
    ForegroundPane = 1,
    MapBackgroundPane = 2,
    MapForegroundPane = 3
};
}
