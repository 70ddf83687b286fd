/*
 * Builds and searches the widget tree and mirrors child ids into Lua fields of the parent. A link
 * has two halves, the parent's child list and the child's parent pointer, so addChild, removeChild
 * and setParent call one another. The list is changed before the child's setParent runs, which
 * makes the call back find its work done and stop. List order is also stacking order, with the
 * last child on top, so searches by position walk it backwards. Reordering refreshes the position
 * states, and adding, inserting or removing a child also rechecks the hovered widget.
 */
#include "uiwidget.h"
#include "uiluafield.h"
#include "uianchorlayout.h"
#include "uimanager.h"
#include "uistylescript.h"
#include "uitrace.h"

#include <framework/core/clock.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/stats.h>
#include <framework/lua/luainterface.h>
#include <framework/platform/platformwindow.h>
#include <framework/stdext/format.h>

#include <algorithm>

namespace {
// Numbers the default ids: the first widget built is "widget1", the next "widget2". Numbers are
// not reused when widgets go away.
int widgetCounter = 1;

// True when child is parent or one of its ancestors: taking it as a child would close a loop.
bool closesLoop(UIWidgetPtr parent, const UIWidgetPtr& child)
{
    // Climbs from parent to the root, so the cost is the depth of the tree. A null parent gives
    // false.
    for(UIWidgetPtr widget = std::move(parent); widget; widget = widget->getParent()) {
        if(widget == child)
            return true;
    }
    return false;
}

// The one guard of addChild and insertChild; the warning names the caller
// (`function`). They differ on purpose, as scripts rely on: only addChild
// refuses a destroyed child, and only addChild stores the child's id field.
bool refusesChild(const UIWidgetPtr& parent, const UIWidgetPtr& child, bool inserting, const char* function)
{
    const char* refusal = nullptr;
    // The null test comes first because the later ones use the child. The first reason that
    // applies is the one logged.
    if(!child)
        refusal = inserting ? "attempt to insert a null child into a UIWidget" : "attempt to add a null child into a UIWidget";
    else if(!inserting && child->isDestroyed())
        refusal = "attemp to add a destroyed child into a UIWidget";
    else if(parent->hasChild(child))
        refusal = inserting ? "attempt to insert a child again into a UIWidget" : "attempt to add a child again into a UIWidget";
    else if(closesLoop(parent, child))
        refusal = inserting ? "attempt to insert a widget into itself or its own descendant"
                            : "attempt to add a widget into itself or its own descendant";
    if(refusal)
        g_logger.logFunc(Fw::LogWarning, refusal, function);
    return refusal != nullptr;
}
}

UIWidget::UIWidget()
{
    // restart records the creation time and stop marks the timer idle, so until the next restart
    // ticksElapsed counts from creation, not from zero.
    m_clickTimer.restart();
    m_clickTimer.stop();
    m_source = widgetCreationSource();
    initBaseStyle();
    ++g_stats.createdWidgets;
    g_stats.addWidget(this);
}

UIWidget::~UIWidget()
{
    // m_destroyed still unset here means the last reference went before the widget was destroyed.
    // The warning is held back when resources are encrypted.
    if(!m_destroyed && !g_resources.isEncrypted())
        g_logger.warning(stdext::format("widget '%s' was not explicitly destroyed", m_id));
    ++g_stats.destroyedWidgets;
    g_stats.removeWidget(this);
}

void UIWidget::initBaseStyle()
{
    // Runs in the constructor body, after the member initialisers, so the values set here are the
    // ones that hold.
    m_color = Color::white;
    m_backgroundColor = Color::alpha;
    m_iconColor = Color::white;
    m_borderColor.fill(Color::black);
    m_opacity = 1.0f;
    m_rotation = 0.0f;
    m_iconAlign = Fw::AlignNone;
    m_id = "widget" + std::to_string(widgetCounter++);
}

void UIWidget::ClickTimer::restart()
{
    start = g_clock.millis();
    stopped = false;
}

int64_t UIWidget::ClickTimer::ticksElapsed() const
{
    return g_clock.millis() - start;
}

void UIWidget::addChild(const UIWidgetPtr& child)
{
    if(refusesChild(self(), child, false, __PRETTY_FUNCTION__))
        return;

    // Taken before the push, after which getLastChild would return the new child. It is null when
    // the parent was empty.
    const UIWidgetPtr oldLastChild = getLastChild();
    // Must precede setParent, which calls addChild itself when hasChild is still false. That same
    // setParent call takes the child out of any old parent.
    m_children.push_back(child);
    child->setParent(self());
    storeChildIdField(child);

    if(!m_layout)
        m_layout = stdext::make_shared_object<UIAnchorLayout>(self());
    m_layout->addWidget(child);

    child->updateAllStates();
    // Appending shifts no other child, so just the former last one needs its position states
    // renewed. insertChild has to renew them all.
    if(oldLastChild) {
        oldLastChild->updateState(Fw::MiddleState);
        oldLastChild->updateState(Fw::LastState);
    }
    requestHoverUpdate(child->getRect());
}

void UIWidget::insertChild(int index, const UIWidgetPtr& child)
{
    if(refusesChild(self(), child, true, __PRETTY_FUNCTION__))
        return;

    const int count = getChildCount();
    // With three children, index 1 gives position 0, index 0 gives 3 (append) and -1 gives 2,
    // before the last child. The clamp turns 10 into 3 and -5 into 0.
    int pos = index > 0 ? index - 1 : count + index;
    pos = std::clamp(pos, 0, count);
    m_children.insert(m_children.begin() + pos, child);
    child->setParent(self());

    if(!m_layout)
        m_layout = stdext::make_shared_object<UIAnchorLayout>(self());
    m_layout->addWidget(child);

    child->updateAllStates();
    updateChildrenPositionStates();
    requestHoverUpdate(child->getRect());
}

void UIWidget::removeChild(UIWidgetPtr child)
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if(!child || it == m_children.end()) {
        UI_TRACE_ERROR("attempt to remove an unknown child from a UIWidget");
        return;
    }

    // Focus and lock are given up while the child is still in the list. focusLost carries the fact
    // to the refocusing step below.
    bool focusLost = false;
    if(m_focusedChild == child) {
        focusChild(nullptr, Fw::ActiveFocusReason);
        focusLost = true;
    }
    if(isChildLocked(child))
        unlockChild(child);

    // Searched afresh, so that nothing depends on `it` staying valid through focusChild and
    // unlockChild. Erasing comes before setParent(nullptr), which would otherwise find the child
    // listed and call removeChild again.
    m_children.erase(std::find(m_children.begin(), m_children.end(), child));
    clearChildIdField(child);
    child->setParent(nullptr);
    if(m_layout)
        m_layout->removeWidget(child);

    if(!child->isDestroyed())
        child->updateAllStates();
    updateChildrenPositionStates();

    // Focus moves on only if the removed child had it, the policy permits it and no other child
    // has been focused meanwhile.
    if(m_autoFocusPolicy != Fw::AutoFocusNone && focusLost && !m_focusedChild)
        focusPreviousChild(Fw::ActiveFocusReason, true, false);

    requestHoverUpdate(child->getRect());
}

void UIWidget::lowerChild(const UIWidgetPtr& child)
{
    moveChildToEnd(child, false);
}

void UIWidget::raiseChild(const UIWidgetPtr& child)
{
    moveChildToEnd(child, true);
}

void UIWidget::moveChildToEnd(const UIWidgetPtr& child, bool top)
{
    if(m_destroyed || !child)
        return;
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if(it == m_children.end()) {
        UI_TRACE_ERROR("cannot find child");
        return;
    }
    m_children.erase(it);
    if(top)
        m_children.push_back(child);
    else
        m_children.push_front(child);
    updateChildrenPositionStates();
}

void UIWidget::moveChildToIndex(const UIWidgetPtr& child, int index)
{
    if(m_destroyed || !child)
        return;
    if(index < 1 || index > getChildCount()) {
        UI_TRACE_ERROR(stdext::format("moving %s to index %d on %s", child->getId(), index, m_id));
        return;
    }
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if(it == m_children.end()) {
        UI_TRACE_ERROR("cannot find child");
        return;
    }
    m_children.erase(it);
    // The count is now one lower. Of four children, moving one to index 4 compares 4 with 3 and
    // appends; index 2 inserts at position 1.
    if(index <= getChildCount())
        m_children.insert(m_children.begin() + (index - 1), child);
    else
        m_children.push_back(child);
    updateChildrenPositionStates();
    updateLayout();
}

void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& children)
{
    // Only a permutation of the current children keeps every child in the list exactly once.
    std::vector<UIWidget*> given, current;
    for(const UIWidgetPtr& child : children)
        given.push_back(child.get());
    for(const UIWidgetPtr& child : m_children)
        current.push_back(child.get());
    // Sorting removes the order from the comparison: [B, A] matches [A, B], while [A, A], a null
    // entry or a missing child does not.
    std::sort(given.begin(), given.end());
    std::sort(current.begin(), current.end());
    if(given != current) {
        g_logger.error("Invalid parameter for reorderChildren");
        return;
    }
    m_children.assign(children.begin(), children.end());
    updateChildrenPositionStates();
    updateLayout();
}

void UIWidget::setParent(const UIWidgetPtr& parent)
{
    if(parent == m_parent)
        return;
    if(parent && closesLoop(parent, self())) {
        UI_TRACE_WARNING("attempt to set a widget itself or its own descendant as its parent");
        return;
    }

    // Keeps this widget alive while the old parent drops its references.
    const UIWidgetPtr keep = self();
    const UIWidgetPtr oldParent = m_parent;
    if(oldParent && oldParent->hasChild(keep))
        oldParent->removeChild(keep);
    // Matters when the old parent no longer listed this widget; otherwise removeChild has already
    // cleared the pointer.
    m_parent = nullptr;

    if(parent) {
        // Set before addChild, whose own call to setParent then returns at its first test.
        m_parent = parent;
        m_parentId = parent->getId();
        if(!parent->hasChild(keep))
            parent->addChild(keep);
    }
}

bool UIWidget::hasChild(const UIWidgetPtr& child) const
{
    return std::find(m_children.begin(), m_children.end(), child) != m_children.end();
}

int UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    // Positions count from 1. The -1 for an unknown child must not be passed on to
    // getChildByIndex, where it means the last child.
    return it == m_children.end() ? -1 : static_cast<int>(it - m_children.begin()) + 1;
}

UIWidgetPtr UIWidget::getChildByIndex(int index) const
{
    const int count = getChildCount();
    // With three children, 1 gives position 0 and -1 gives 2. Index 0 gives 3, which is out of
    // range and returns null.
    const int pos = index > 0 ? index - 1 : count + index;
    if(pos < 0 || pos >= count)
        return nullptr;
    return m_children[pos];
}

UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& relativeChild) const
{
    const auto it = std::find(m_children.begin(), m_children.end(), relativeChild);
    if(it == m_children.end() || it + 1 == m_children.end())
        return nullptr;
    return *(it + 1);
}

UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& relativeChild) const
{
    const auto it = std::find(m_children.begin(), m_children.end(), relativeChild);
    if(it == m_children.end() || it == m_children.begin())
        return nullptr;
    return *(it - 1);
}

UIWidgetPtr UIWidget::getChildById(const std::string& childId) const
{
    for(const UIWidgetPtr& child : m_children)
        if(child->getId() == childId)
            return child;
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildById(const std::string& id) const
{
    // Direct children win over deeper ones. After that each child's subtree is searched in full
    // before the next child's.
    if(UIWidgetPtr widget = getChildById(id))
        return widget;
    for(const UIWidgetPtr& child : m_children)
        if(UIWidgetPtr widget = child->recursiveGetChildById(id))
            return widget;
    return nullptr;
}

UIWidgetPtr UIWidget::backwardsGetWidgetById(const std::string& id) const
{
    if(UIWidgetPtr widget = getChildById(id))
        return widget;
    // The parent looks through its own children, so siblings and ancestors' siblings are found,
    // but their subtrees are not entered.
    if(m_parent)
        return m_parent->backwardsGetWidgetById(id);
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByPos(const Point& childPos) const
{
    if(!containsPaddingPoint(childPos))
        return nullptr;
    for(auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if(child->isExplicitlyVisible() && child->containsPoint(childPos))
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const
{
    if(!containsPaddingPoint(childPos))
        return nullptr;
    for(auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        if(!child->isExplicitlyVisible() || !child->containsPoint(childPos))
            continue;
        // A deeper hit wins. A phantom child with no hit inside is passed over, and the search
        // goes on with the siblings below it.
        if(UIWidgetPtr subChild = child->recursiveGetChildByPos(childPos, wantsPhantom))
            return subChild;
        if(wantsPhantom || !child->isPhantom())
            return child;
    }
    return nullptr;
}

UIWidgetList UIWidget::recursiveGetChildren() const
{
    UIWidgetList children;
    for(const UIWidgetPtr& child : m_children) {
        // Descendants precede their ancestor: a child A holding A1, followed by B, yields A1, A,
        // B.
        const UIWidgetList subChildren = child->recursiveGetChildren();
        children.insert(children.end(), subChildren.begin(), subChildren.end());
        children.push_back(child);
    }
    return children;
}

UIWidgetList UIWidget::recursiveGetChildrenByPos(const Point& childPos) const
{
    UIWidgetList children;
    collectChildrenByPos(childPos, false, children);
    return children;
}

UIWidgetList UIWidget::recursiveGetChildrenByMarginPos(const Point& childPos) const
{
    UIWidgetList children;
    collectChildrenByPos(childPos, true, children);
    return children;
}

void UIWidget::collectChildrenByPos(const Point& childPos, bool byMargin, UIWidgetList& children) const
{
    if(!containsPaddingPoint(childPos))
        return;
    for(auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const UIWidgetPtr& child = *it;
        // The margin widens only the child's own hit test. Its children are still reached only
        // through its padding rect.
        const bool hit = byMargin ? child->containsMarginPoint(childPos) : child->containsPoint(childPos);
        if(!child->isExplicitlyVisible() || !hit)
            continue;
        child->collectChildrenByPos(childPos, byMargin, children);
        children.push_back(child);
    }
}

UIWidgetPtr UIWidget::getRootParent()
{
    UIWidgetPtr widget = self();
    while(widget->m_parent)
        widget = widget->m_parent;
    return widget;
}

void UIWidget::setId(const std::string& id)
{
    if(id == m_id)
        return;
    m_id = id;
    // Raised before the parent is told, so the parent's field is renamed after this call.
    raiseLuaField(*this, "onIdChange", id);
    if(m_parent)
        m_parent->onChildIdChange(self());
}

void UIWidget::onChildIdChange(const UIWidgetPtr& child)
{
    if(!hasChild(child)) {
        UI_TRACE_WARNING("onChildIdChange: invalid child");
        return;
    }
    // The old field is found through the stored name, as the child already has its new id.
    clearChildIdField(child);
    storeChildIdField(child);
}

void UIWidget::storeChildIdField(const UIWidgetPtr& child)
{
    const std::string& id = child->getId();
    // A field that exists is never overwritten, so of two children with the same id the first
    // keeps it.
    if(id.empty() || hasField(id))
        return;
    // setField takes the value pushed just before it, so the two calls belong together.
    push_luavalue(child);
    setField(id);
    m_childIdFields[child] = id;
}

void UIWidget::clearChildIdField(const UIWidgetPtr& child)
{
    const auto it = m_childIdFields.find(child);
    if(it == m_childIdFields.end())
        return;
    luaInterface.pushNil();
    setField(it->second);
    m_childIdFields.erase(it);
}

void UIWidget::clearChildIdFields()
{
    // Entries are dropped after the loop, since erasing inside it would invalidate the iteration.
    for(const auto& [child, id] : m_childIdFields) {
        luaInterface.pushNil();
        setField(id);
    }
    m_childIdFields.clear();
}

void UIWidget::requestHoverUpdate(const Rect& rect)
{
    // Changes away from the mouse cannot alter what is hovered, so they skip the lookup.
    if(rect.contains(g_window.getMousePosition()))
        g_ui.updateHoveredWidget(false);
}
