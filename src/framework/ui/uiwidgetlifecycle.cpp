/*
 * Moves focus among a widget's children, keeps the stack of locked children, grabs and releases
 * input, and takes widgets apart. Focus is stored in the parent as m_focusedChild, so a widget
 * gains it by asking its parent, and the next and previous searches share findFocusCandidate. A
 * lock disables the siblings of one child, and lifting it brings back the lock below. Destruction
 * runs down the tree through internalDestroy, and m_destroyed makes many of the other calls return
 * early.
 */
#include "uiwidget.h"
#include "uiluafield.h"
#include "uilayout.h"
#include "uimanager.h"
#include "uitextedit.h"
#include "uitrace.h"

#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/stdext/format.h>

#include <algorithm>

namespace {

bool isFocusCandidate(const UIWidgetPtr& child, bool textEditOnly)
{
    if(textEditOnly && !dynamic_cast<UITextEdit*>(child.get()))
        return false;
    return child->isFocusable() && child->isExplicitlyEnabled() && child->isVisible();
}

} // namespace

// A null child clears the focus. The child is checked against the list because its focus and
// active states are derived from this widget's m_focusedChild.
void UIWidget::focusChild(const UIWidgetPtr& child, Fw::FocusReason reason)
{
    if(m_destroyed || child == m_focusedChild)
        return;
    if(child && !hasChild(child)) {
        g_logger.error("attempt to focus an unknown child in a UIWidget");
        return;
    }

    const UIWidgetPtr oldFocused = m_focusedChild;
    // Must change before the updateState calls, which read it to work out FocusState and
    // ActiveState. The new child gets its update and callback first, then the old one, and
    // onChildFocusChange comes last.
    m_focusedChild = child;

    if(child) {
        child->setLastFocusReason(reason);
        child->updateState(Fw::FocusState);
        child->updateState(Fw::ActiveState);
        child->onFocusChange(true, reason);
    }
    if(oldFocused) {
        oldFocused->setLastFocusReason(reason);
        oldFocused->updateState(Fw::FocusState);
        oldFocused->updateState(Fw::ActiveState);
        oldFocused->onFocusChange(false, reason);
    }
    onChildFocusChange(child, oldFocused, reason);
}

// With children A, B, C, D and focus on B, rotation tries C, D, A, while the plain search tries C,
// D. With no focused child both go through the list from the start. A null result means no child
// qualified.
UIWidgetPtr UIWidget::findFocusCandidate(const UIWidgetList& ordered, bool rotate, bool textEditOnly) const
{
    if(rotate) {
        // From the child after the focused one round to the one before it.
        UIWidgetList rotated = ordered;
        const auto focusedIt = std::find(rotated.begin(), rotated.end(), m_focusedChild);
        if(m_focusedChild && focusedIt != rotated.end()) {
            // Brings the focused child to the front, where pop_front removes it from the copy. The
            // order of m_children is not touched.
            std::rotate(rotated.begin(), focusedIt, rotated.end());
            rotated.pop_front();
        }
        for(const UIWidgetPtr& child : rotated)
            if(isFocusCandidate(child, textEditOnly))
                return child;
        return nullptr;
    }
    // From the focused child (or the start) to the end, without wrapping.
    auto it = ordered.begin();
    if(m_focusedChild)
        it = std::find(ordered.begin(), ordered.end(), m_focusedChild);
    for(; it != ordered.end(); ++it)
        if(*it != m_focusedChild && isFocusCandidate(*it, textEditOnly))
            return *it;
    return nullptr;
}

void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate, bool textEditOnly)
{
    if(m_destroyed)
        return;
    const UIWidgetPtr toFocus = findFocusCandidate(m_children, rotate, textEditOnly);
    if(toFocus && toFocus != m_focusedChild)
        focusChild(toFocus, reason);
}

void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate, bool textEditOnly)
{
    if(m_destroyed)
        return;
    // The same search runs over a reversed copy: for A, B, C, D with focus on B it tries A, D, C
    // with rotation and only A without.
    const UIWidgetPtr toFocus = findFocusCandidate(UIWidgetList(m_children.rbegin(), m_children.rend()), rotate, textEditOnly);
    if(toFocus && toFocus != m_focusedChild)
        focusChild(toFocus, reason);
}

// Sets the focus in the direct parent only. The widget becomes active only if its ancestors are
// focused as well, which recursiveFocus sees to.
void UIWidget::focus()
{
    if(m_destroyed || !m_focusable)
        return;
    if(m_parent)
        m_parent->focusChild(self(), Fw::ActiveFocusReason);
}

void UIWidget::recursiveFocus()
{
    if(m_destroyed || !m_parent)
        return;
    if(m_focusable)
        m_parent->focusChild(self(), Fw::MouseFocusReason);
    // Goes on upwards even when this widget is not focusable, so focusable ancestors still receive
    // focus.
    m_parent->recursiveFocus();
}

void UIWidget::setFocusable(bool focusable)
{
    if(focusable == m_focusable)
        return;
    // Set before focus(), which returns early while the flag is false.
    m_focusable = focusable;
    if(!m_parent)
        return;
    if(focusable) {
        if(!m_parent->getFocusedChild() && m_parent->getAutoFocusPolicy() != Fw::AutoFocusNone)
            focus();
    } else if(isFocused())
        m_parent->focusPreviousChild(Fw::ActiveFocusReason, true, false);
}

// The front of m_lockedChildren is the lock in force. Locking A and then B leaves B, A in the list
// with only B enabled.
void UIWidget::lockChild(const UIWidgetPtr& child)
{
    if(m_destroyed || !child)
        return;
    if(!hasChild(child)) {
        UI_TRACE_ERROR("cannot find child");
        return;
    }
    // Removes the old entry first, so a child locked again moves to the front and is never listed
    // twice.
    if(isChildLocked(child))
        unlockChild(child);

    // Goes over a copy, since setEnabled restyles widgets and could lead to changes in the child
    // list.
    for(const UIWidgetPtr& otherChild : UIWidgetList(m_children))
        otherChild->setEnabled(otherChild == child);

    m_lockedChildren.push_front(child);
    if(child->isFocusable())
        focusChild(child, Fw::ActiveFocusReason);
}

void UIWidget::unlockChild(const UIWidgetPtr& child)
{
    if(m_destroyed || !child)
        return;
    if(!hasChild(child)) {
        UI_TRACE_ERROR("cannot find child");
        return;
    }
    const auto it = std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child);
    // Unlocking a child that holds no lock changes nothing, not even the enabled flags.
    if(it == m_lockedChildren.end())
        return;
    m_lockedChildren.erase(it);

    // With locks B, A, unlocking B leaves only A enabled, and unlocking A after that enables all
    // the children. Unlocking A first keeps B in force.
    const UIWidgetPtr lockedChild = m_lockedChildren.empty() ? nullptr : m_lockedChildren.front();
    for(const UIWidgetPtr& otherChild : UIWidgetList(m_children))
        otherChild->setEnabled(!lockedChild || otherChild == lockedChild);

    if(lockedChild && lockedChild->isFocusable())
        focusChild(lockedChild, Fw::ActiveFocusReason);
}

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    return std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child) != m_lockedChildren.end();
}

void UIWidget::lock()
{
    if(!m_destroyed && m_parent)
        m_parent->lockChild(self());
}

void UIWidget::unlock()
{
    if(!m_destroyed && m_parent)
        m_parent->unlockChild(self());
}

void UIWidget::lower()
{
    if(!m_destroyed && m_parent)
        m_parent->lowerChild(self());
}

void UIWidget::raise()
{
    if(!m_destroyed && m_parent)
        m_parent->raiseChild(self());
}

void UIWidget::grabMouse()
{
    if(!m_destroyed)
        g_ui.setMouseReceiver(self());
}

// Compares with the current receiver, so a widget cannot release a grab that another one holds.
// There is no m_destroyed test, so a destroyed widget can still let go.
void UIWidget::ungrabMouse()
{
    if(g_ui.getMouseReceiver().get() == this)
        g_ui.resetMouseReceiver();
}

void UIWidget::grabKeyboard()
{
    if(!m_destroyed)
        g_ui.setKeyboardReceiver(self());
}

void UIWidget::ungrabKeyboard()
{
    if(g_ui.getKeyboardReceiver().get() == this)
        g_ui.resetKeyboardReceiver();
}

void UIWidget::destroy()
{
    if(m_destroyed && !g_resources.isEncrypted())
        g_logger.warning(stdext::format("attempt to destroy widget '%s' two times", m_id));

    // Holds a reference until the end, as removeChild may drop the last other one while this
    // method is still running.
    const UIWidgetPtr keep = self();
    m_destroyed = true;
    if(m_parent)
        m_parent->removeChild(keep);
    internalDestroy();
}

// Called directly on the children as well, which skips the removeChild step of destroy; the parent
// clears its whole list afterwards.
void UIWidget::internalDestroy()
{
    if(!m_text.empty())
        setText(std::string(), true);
    m_destroyed = true;
    m_enabled = false;
    m_visible = false;
    m_focusedChild = nullptr;
    if(m_layout) {
        m_layout->setParent(nullptr);
        m_layout = nullptr;
    }
    m_parent = nullptr;
    clearChildIdFields();

    for(const UIWidgetPtr& child : UIWidgetList(m_children))
        child->internalDestroy();
    m_children.clear();

    // The children are finished before this widget raises its own onDestroy. The fields table is
    // released only after that, so the handler can still use it.
    raiseLuaField(*this, "onDestroy");
    releaseFieldsTable();
    g_ui.onWidgetDestroy(self());
}

void UIWidget::destroyChildren()
{
    const UILayoutPtr layout = m_layout;
    // Holds back the layout so that it does not arrange the remaining children after each removal.
    if(layout)
        layout->disableUpdates();

    clearChildIdFields();
    // Cleared directly, so no focus callbacks run for children that are about to go.
    m_focusedChild = nullptr;
    m_lockedChildren.clear();

    // Reads the list afresh on each turn, so it copes with children added or removed by callbacks
    // during destruction.
    while(!m_children.empty()) {
        const UIWidgetPtr child = m_children.front();
        m_children.pop_front();
        // Detached before destroy, which then finds no parent and does not call removeChild on
        // this widget.
        child->setParent(nullptr);
        if(layout)
            layout->removeWidget(child);
        child->destroy();
    }

    if(layout)
        layout->enableUpdates();
}
