/*
 * Reacts to a widget's style, geometry, focus, mouse and key events and hands them to Lua fields.
 * Key events enter through the route methods, which try the focused children first and then the
 * widget's own handler; a true result ends the search. For mouse events the collect methods build
 * a list of candidate widgets instead. Hover cursors go to the mouse object returned by
 * hoverCursorStack.
 */
#include "uiwidget.h"
#include "uihovercursor.h"
#include "uiluafield.h"

#include <framework/lua/luainterface.h>
#include <framework/markup/vkmlnode.h>
#include <framework/platform/mouse.h>

namespace {
// Null selects g_mouse. The object is not owned here, so it has to outlive its use or be replaced
// first.
Mouse* cursorStack = nullptr;
}

Mouse& hoverCursorStack() { return cursorStack ? *cursorStack : g_mouse; }

void setHoverCursorStack(Mouse* mouse) { cursorStack = mouse; }

void UIWidget::onStyleApply(const std::string&, const VKMLNodePtr& styleNode)
{
    if(m_destroyed)
        return;
    // applyBaseStyle has no reader for "id", so it is read here, before the three style passes
    // that share the same node.
    if(const VKMLNodePtr idNode = styleNode->get("id"))
        setId(idNode->value<std::string>());
    applyBaseStyle(styleNode);
    applyImageStyle(styleNode);
    applyTextStyle(styleNode);
}

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    // Wrapping depends on the size, so a pure move skips the text update.
    if(m_textWrap && oldRect.size() != newRect.size())
        updateText();
    const size_t count = m_children.size();
    // Binding a child may change m_children. The fixed count leaves out children added meanwhile,
    // the second test keeps the index in range after removals, and the copied pointer keeps the
    // current child alive.
    for(size_t i = 0; i < count && i < m_children.size(); ++i) {
        const UIWidgetPtr child = m_children[i];
        if(!child->isHidden() && !child->isAnchored())
            child->bindRectToParent();
    }
    raiseLuaField(*this, "onGeometryChange", oldRect, newRect);
}

void UIWidget::onLayoutUpdate()
{
    raiseLuaField(*this, "onLayoutUpdate");
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason)
{
    raiseLuaField(*this, "onFocusChange", focused, reason);
}

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, Fw::FocusReason reason)
{
    raiseLuaField(*this, "onChildFocusChange", focusedChild, unfocusedChild, reason);
}

void UIWidget::onHoverChange(bool hovered)
{
    if(m_cursorSet) {
        Mouse& mouse = hoverCursorStack();
        if(hovered && !mouse.isCursorChanged())
            mouse.pushCursor(m_cursor);
        else
            mouse.popCursor(m_cursor);
    }
    raiseLuaField(*this, "onHoverChange", hovered);
}

void UIWidget::onVisibilityChange(bool visible)
{
    // onGeometryChange skips hidden children, so a widget that becomes visible catches up with its
    // parent's rect here.
    if(!isAnchored())
        bindRectToParent();
    raiseLuaField(*this, "onVisibilityChange", visible);
}

bool UIWidget::onDragEnter(const Point& mousePos)
{
    return callLuaField<bool>("onDragEnter", mousePos);
}

bool UIWidget::onDragLeave(UIWidgetPtr droppedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDragLeave", droppedWidget, mousePos);
}

bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onDragMove", mousePos, mouseMoved);
}

bool UIWidget::onDrop(UIWidgetPtr draggedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDrop", draggedWidget, mousePos);
}

bool UIWidget::onKeyText(const std::string& keyText)
{
    return callLuaField<bool>("onKeyText", keyText);
}

bool UIWidget::onKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyDown", keyCode, keyboardModifiers);
}

bool UIWidget::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    return callLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::onKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyUp", keyCode, keyboardModifiers);
}

namespace {
// These button values reach Lua under the touch names; all others use the mouse names.
bool isTouch(Fw::MouseButton button)
{
    return button == 4 || button == 5 || button == 6;
}
} // namespace

bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if(button == 1) {
        // A second press within 200 ticks of the first is offered as a double click. If the
        // handler accepts it, the press ends here and onMousePress is not called in Lua. If it
        // declines, the timer is stopped, so the next press starts a new pair instead of
        // completing another one.
        if(!m_clickTimer.stopped && m_clickTimer.ticksElapsed() <= 200) {
            if(onDoubleClick(mousePos))
                return true;
            m_clickTimer.stop();
        } else
            m_clickTimer.restart();
        m_lastClickPosition = mousePos;
    }
    return callLuaField<bool>(isTouch(button) ? "onTouchPress" : "onMousePress", mousePos, button);
}

bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return callLuaField<bool>(isTouch(button) ? "onTouchRelease" : "onMouseRelease", mousePos, button);
}

bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onMouseMove", mousePos, mouseMoved);
}

bool UIWidget::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction)
{
    return callLuaField<bool>("onMouseWheel", mousePos, direction);
}

bool UIWidget::onClick(const Point& mousePos)
{
    return callLuaField<bool>("onClick", mousePos);
}

bool UIWidget::onDoubleClick(const Point& mousePos)
{
    return callLuaField<bool>("onDoubleClick", mousePos);
}

void UIWidget::onTextChange(const std::string& text, const std::string& oldText)
{
    raiseLuaField(*this, "onTextChange", text, oldText);
}

void UIWidget::onFontChange(const std::string& font)
{
    raiseLuaField(*this, "onFontChange", font);
}

void UIWidget::setCursor(const std::string& cursor)
{
    if(cursor == m_cursor)
        return;
    m_cursor = cursor;
    // An empty name turns the hover cursor off. Setting the same name again returns above and
    // leaves this flag as it is, including a value given by the change-cursor-image style.
    m_cursorSet = !cursor.empty();
}

namespace {

// The children that hold the focus chain: explicitly enabled, visible and focused.
UIWidgetList focusedChildren(const UIWidgetList& children)
{
    UIWidgetList focused;
    for(const UIWidgetPtr& child : children)
        if(child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->isFocused())
            focused.push_back(child);
    return focused;
}

} // namespace

bool UIWidget::routeKeyText(const std::string& keyText)
{
    // focusedChildren returns its own list, so a handler may alter m_children during the loop. The
    // recursion reaches the deepest focused widget first, and each parent gets the key only if
    // nothing below it returned true.
    for(const UIWidgetPtr& child : focusedChildren(m_children))
        if(child->routeKeyText(keyText))
            return true;
    return onKeyText(keyText);
}

bool UIWidget::routeKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    for(const UIWidgetPtr& child : focusedChildren(m_children))
        if(child->routeKeyDown(keyCode, keyboardModifiers))
            return true;
    return onKeyDown(keyCode, keyboardModifiers);
}

bool UIWidget::routeKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    for(const UIWidgetPtr& child : focusedChildren(m_children))
        if(child->routeKeyPress(keyCode, keyboardModifiers, autoRepeatTicks))
            return true;
    // Checked after the children because each widget has its own delay. With a delay of 500, ticks
    // of 0 and 500 pass and 300 is refused; the false result still lets the parent test its own
    // delay.
    if(autoRepeatTicks != 0 && autoRepeatTicks < m_autoRepeatDelay)
        return false;
    return onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::routeKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    for(const UIWidgetPtr& child : focusedChildren(m_children))
        if(child->routeKeyUp(keyCode, keyboardModifiers))
            return true;
    return onKeyUp(keyCode, keyboardModifiers);
}

bool UIWidget::collectMouseTargets(const Point& mousePos, UIWidgetList& widgets)
{
    bool childHit = false;
    if(containsPaddingPoint(mousePos)) {
        // Runs backwards because drawChildren queues later children after earlier ones, so the
        // last child is on top and is tried first.
        for(auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
            const UIWidgetPtr child = *it;
            if(!child->isExplicitlyEnabled() || !child->isExplicitlyVisible() || !child->containsPoint(mousePos))
                continue;
            if(child->collectMouseTargets(mousePos, widgets)) {
                childHit = true;
                break;
            }
        }
    }
    // Added after its children, so the list runs from the deepest widget outwards. A point outside
    // the padding skips only the children, not the widget itself.
    widgets.push_back(self());
    // A phantom widget with no hit below it returns false although it is in the list, so the
    // caller goes on to the siblings beneath it.
    return childHit || !m_phantom;
}

bool UIWidget::collectMouseMoveTargets(const Point& mousePos, const Point& mouseMoved, UIWidgetList& widgets)
{
    if(!containsPaddingPoint(mousePos))
        return true;
    // Unlike collectMouseTargets, this walk does not stop at the first hit, so overlapping
    // siblings under the pointer are all visited.
    for(const UIWidgetPtr& child : UIWidgetList(m_children)) {
        if(child->isExplicitlyVisible() && child->isExplicitlyEnabled() && child->containsPoint(mousePos))
            child->collectMouseMoveTargets(mousePos, mouseMoved, widgets);
        widgets.push_back(self());
    }
    return true;
}
