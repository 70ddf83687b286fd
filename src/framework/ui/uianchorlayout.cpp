/*
 * Places widgets by tying their edges to edges of the parent or of siblings. The layout keeps one
 * group of anchors per widget, and changing them calls update, which leads to internalUpdate. That
 * pass marks every group as not updated, and updateWidget then recurses into the siblings a widget
 * hooks to before placing the widget itself, whatever the order of the map. The updated flag keeps
 * a finished widget from being placed again in the pass, and m_placing breaks cycles.
 */
#include "uianchorlayout.h"
#include "uitrace.h"
#include "uiwidget.h"

#include <framework/stdext/format.h>

// The id is looked up in each pass, so "next" and "prev" follow the current order of the children,
// and a sibling added after the anchor is found once it exists. The three reserved words win over
// a child that has one of them as its id.
UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget)
{
    if(!parentWidget)
        return nullptr;
    if(m_hookedWidgetId == "parent")
        return parentWidget;
    if(m_hookedWidgetId == "next")
        return parentWidget->getChildAfter(widget);
    if(m_hookedWidgetId == "prev")
        return parentWidget->getChildBefore(widget);
    return parentWidget->getChildById(m_hookedWidgetId);
}

int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget)
{
    // Hooking to the parent means its padding rect shifted by the virtual offset, while a
    // sibling's rect is taken as it stands. Both widgets must be non-null.
    const bool hookedToParent = hookedWidget == parentWidget;
    const Rect rect = hookedToParent ? parentWidget->getPaddingRect() : hookedWidget->getRect();
    const Point offset = hookedToParent ? parentWidget->getVirtualOffset() : Point();

    switch(m_hookedEdge) {
        case Fw::AnchorTop: return rect.top() - offset.y;
        case Fw::AnchorBottom: return rect.bottom() - offset.y;
        case Fw::AnchorLeft: return rect.left() - offset.x;
        case Fw::AnchorRight: return rect.right() - offset.x;
        // The halving rounds down: top 10 and bottom 19 give 10 + 9 / 2 = 14, before the offset.
        case Fw::AnchorVerticalCenter: return rect.top() + (rect.bottom() - rect.top()) / 2 - offset.y;
        case Fw::AnchorHorizontalCenter: return rect.left() + (rect.right() - rect.left()) / 2 - offset.x;
        default: return 0;
    }
}

// The order of the anchors matters, because updateWidget lets the first edge on an axis move the
// rect and the second one stretch it. A replacement therefore takes the place of the old anchor
// instead of going to the end.
void UIAnchorGroup::addAnchor(const UIAnchorPtr& anchor)
{
    for(UIAnchorPtr& existing : m_anchors) {
        if(existing->getAnchoredEdge() == anchor->getAnchoredEdge()) {
            existing = anchor;
            return;
        }
    }
    m_anchors.push_back(anchor);
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
                               const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if(!anchoredWidget)
        return;
    // The lookup creates an empty entry for a widget without anchors, and the null group tells it
    // apart. The entry also holds a pointer to the widget beside the raw key.
    Entry& entry = m_anchorsGroups[anchoredWidget.get()];
    if(!entry.group)
        entry = {anchoredWidget, stdext::make_shared_object<UIAnchorGroup>()};
    entry.group->addAnchor(stdext::make_shared_object<UIAnchor>(anchoredEdge, hookedWidgetId, hookedEdge));
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    m_anchorsGroups.erase(anchoredWidget.get());
    update();
}

bool UIAnchorLayout::hasAnchors(const UIWidgetPtr& anchoredWidget) const
{
    return m_anchorsGroups.count(anchoredWidget.get()) > 0;
}

// Each addAnchor call runs its own update, so unless updates are disabled there is one pass with
// only the horizontal anchor in place.
void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

// With both edges of an axis anchored, the widget's own size no longer counts: a hooked span of 0
// to 99 and margins of 5 give 5 to 94.
void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, const std::string& hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

void UIAnchorLayout::addWidget(const UIWidgetPtr&)
{
    update();
}

void UIAnchorLayout::removeWidget(const UIWidgetPtr& widget)
{
    removeAnchors(widget);
}

bool UIAnchorLayout::internalUpdate()
{
    // All flags must be down before the first widget is placed, since updateWidget reads the flags
    // of other groups to decide whether to recurse.
    for(auto& [key, entry] : m_anchorsGroups)
        entry.group->setUpdated(false);

    // Placing a widget may run scripts that change the anchors: walk a copy.
    std::vector<Entry> entries;
    entries.reserve(m_anchorsGroups.size());
    for(const auto& [key, entry] : m_anchorsGroups)
        entries.push_back(entry);

    bool changed = false;
    m_placing.clear();
    for(const Entry& entry : entries)
        if(!entry.group->isUpdated() && updateWidget(entry.widget, entry.group, nullptr))
            changed = true;
    m_placing.clear();
    return changed;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& group, UIWidgetPtr first)
{
    const UIWidgetPtr parentWidget = getParentWidget();
    if(!parentWidget)
        return false;

    // Back at a widget whose placement is under way: the chain is a cycle.
    if(first == widget || m_placing.count(widget.get()) > 0) {
        UI_TRACE_ERROR(stdext::format("child '%s' of parent widget '%s' is recursively anchored to itself, please fix this",
                                      widget->getId(), parentWidget->getId()));
        // The caller ignores this result and hooks to the rect the widget has now. If A and B hook
        // to each other and A starts, B is placed by A's old rect and A then by B's new one.
        return false;
    }
    if(!first)
        first = widget;
    m_placing.insert(widget.get());

    // Starting from the current rect keeps the position and size on an axis that has no anchor.
    Rect rect = widget->getRect();
    bool verticalPlaced = false;
    bool horizontalPlaced = false;

    // The anchors are copied as well, since placing a hooked widget inside the loop may change
    // this very group.
    for(const UIAnchorPtr& anchor : std::vector<UIAnchorPtr>(group->getAnchors())) {
        if(anchor->getHookedEdge() == Fw::AnchorNone)
            continue;
        const UIWidgetPtr hookedWidget = anchor->getHookedWidget(widget, parentWidget);
        // An anchor to a sibling that does not exist is skipped and leaves its edge to the other
        // anchors.
        if(!hookedWidget)
            continue;

        if(hookedWidget != parentWidget) {
            const auto it = m_anchorsGroups.find(hookedWidget.get());
            if(it != m_anchorsGroups.end() && !it->second.group->isUpdated()) {
                // The entry is copied because the recursion may change the map and leave the
                // iterator and its references dangling.
                const Entry hooked = it->second;
                updateWidget(hooked.widget, hooked.group, first);
            }
        }

        const int point = anchor->getHookedPoint(hookedWidget, parentWidget);
        switch(anchor->getAnchoredEdge()) {
            case Fw::AnchorTop:
                // The first vertical anchor moves the rect and keeps its height, and a second one
                // moves only its own edge. A widget 20 high with top hooked at 10 and bottom at
                // 59, without margins, goes to 10..29 and then to 10..59. The horizontal cases
                // work the same way.
                if(!verticalPlaced) {
                    rect.moveTop(point + widget->getMarginTop());
                    verticalPlaced = true;
                } else
                    rect.setTop(point + widget->getMarginTop());
                break;
            case Fw::AnchorBottom:
                if(!verticalPlaced) {
                    rect.moveBottom(point - widget->getMarginBottom());
                    verticalPlaced = true;
                } else
                    rect.setBottom(point - widget->getMarginBottom());
                break;
            case Fw::AnchorLeft:
                if(!horizontalPlaced) {
                    rect.moveLeft(point + widget->getMarginLeft());
                    horizontalPlaced = true;
                } else
                    rect.setLeft(point + widget->getMarginLeft());
                break;
            case Fw::AnchorRight:
                if(!horizontalPlaced) {
                    rect.moveRight(point - widget->getMarginRight());
                    horizontalPlaced = true;
                } else
                    rect.setRight(point - widget->getMarginRight());
                break;
            case Fw::AnchorVerticalCenter: {
                // Edges are inclusive, so h is one less than the height. For a height of 20 and a
                // point of 50, h is 19, the top is 50 - 9 = 41 and the bottom is 60. The margins
                // shift the centre by their difference.
                const int h = rect.bottom() - rect.top();
                rect.setTop(point + widget->getMarginTop() - widget->getMarginBottom() - h / 2);
                rect.setBottom(rect.top() + h);
                verticalPlaced = true;
                break;
            }
            case Fw::AnchorHorizontalCenter: {
                const int w = rect.right() - rect.left();
                rect.setLeft(point + widget->getMarginLeft() - widget->getMarginRight() - w / 2);
                rect.setRight(rect.left() + w);
                horizontalPlaced = true;
                break;
            }
            default:
                break;
        }
    }

    const bool changed = widget->setRect(rect);
    // The flag stays down until here so that a chain leading back to this widget runs into the
    // cycle check instead of taking it for placed.
    group->setUpdated(true);
    m_placing.erase(widget.get());
    return changed;
}
