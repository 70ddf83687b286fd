/*
 * Derives a widget's state bits from the tree and the input state, and restyles the widget when
 * one changes. updateState works out one bit, passes inherited states to the children, stores the
 * bit and calls updateStyle. updateStyle compares the "$" blocks of the style with m_states,
 * builds a single node from those that match and applies it. The bits are thus a cache: after a
 * change to flags, focus or position, updateState has to be called for the states that depend on
 * it.
 */
#include "uiwidget.h"
#include "uimanager.h"
#include "uimobilemode.h"

#include <framework/core/eventdispatcher.h>
#include <framework/markup/vkmlnode.h>
#include <framework/stdext/string.h>

namespace {

// Walks from the widget up to the root; true when `fails` holds for some widget on the way.
template<class Fails>
bool anyOnPathToRoot(const UIWidget* widget, Fails fails)
{
    // Starts with the widget itself, so its own flags count as well as those of its ancestors.
    for(const UIWidget* w = widget; w; w = w->getParent().get())
        if(fails(*w))
            return true;
    return false;
}

// False for a root widget, which has no parent to focus it. The active state therefore tests for a
// parent first and leaves the root out of this condition.
bool isFocusedByParent(const UIWidget& widget)
{
    const UIWidgetPtr parent = widget.getParent();
    return parent && parent->getFocusedChild().get() == &widget;
}

// True when the "$..." tag's conditions all hold for the states.
bool stateConditionsHold(const std::string& tag, uint32_t states)
{
    // The tag must not be empty, since substr(1) drops its "$". For "$on !checked" the result is
    // true with on set and checked clear; once checked is set, the second piece fails. A bare "$"
    // has no conditions and always holds.
    for(std::string piece : stdext::split(tag.substr(1), " ")) {
        if(piece.empty())
            continue;
        const bool negated = piece[0] == '!';
        if(negated)
            piece.erase(0, 1);
        const Fw::WidgetStateFlag state = Fw::widgetStateFromText(piece);
        // An unknown state name counts as off, so it fails the block when written plainly and
        // passes when negated.
        const bool on = state != Fw::InvalidState && (states & static_cast<uint32_t>(state)) != 0;
        if(on == negated)
            return false;
    }
    return true;
}

} // namespace

void UIWidget::updateState(Fw::WidgetStateFlag state)
{
    if(m_destroyed || state == Fw::InvalidState)
        return;

    const bool oldValue = hasState(state);
    bool newValue = false;
    const UIWidgetPtr parent = m_parent;
    switch(state) {
    case Fw::ActiveState:
        newValue = !anyOnPathToRoot(this, [](const UIWidget& w) {
            return !w.isExplicitlyEnabled() || (w.getParent() && !isFocusedByParent(w));
        });
        break;
    case Fw::FocusState:
        newValue = isFocusedByParent(*this);
        break;
    case Fw::HoverState:
        // Reads the stored disabled bit and not the tree, so DisabledState has to be current
        // before this one is worked out.
        newValue = g_ui.getHoveredWidget().get() == this && !hasState(Fw::DisabledState) && m_allowHoverState;
        break;
    case Fw::PressedState:
        newValue = g_ui.getPressedWidget(Fw::MouseLeftButton).get() == this;
        break;
    case Fw::DisabledState:
        newValue = anyOnPathToRoot(this, [](const UIWidget& w) { return !w.isExplicitlyEnabled(); });
        break;
    case Fw::FirstState:
        newValue = parent && parent->getFirstChild().get() == this;
        break;
    case Fw::MiddleState:
        // An only child is both first and last, and so never middle.
        newValue = parent && parent->getFirstChild().get() != this && parent->getLastChild().get() != this;
        break;
    case Fw::LastState:
        newValue = parent && parent->getLastChild().get() == this;
        break;
    case Fw::AlternateState:
        newValue = parent && parent->getChildIndex(self()) % 2 == 1;
        break;
    case Fw::DraggingState:
        newValue = g_ui.getDraggingWidget().get() == this;
        break;
    case Fw::HiddenState:
        newValue = anyOnPathToRoot(this, [](const UIWidget& w) { return !w.isExplicitlyVisible(); });
        break;
    case Fw::MobileState:
        newValue = isMobileMode();
        break;
    default:
        // "checked" and "on" are set directly; anything else is no state.
        return;
    }

    // No change here ends the walk down. Disabling a panel inside a disabled window leaves its bit
    // set, so nothing below is restyled. The inherited states are computed from flags and focus
    // along the path, not from the parent's bits, so the children can go before this widget stores
    // its own.
    if(newValue == oldValue)
        return;

    // Inherited states reach the children first, so the subtree restyles bottom-up.
    if(state == Fw::ActiveState || state == Fw::DisabledState || state == Fw::HiddenState)
        for(const UIWidgetPtr& child : UIWidgetList(m_children))
            child->updateState(state);

    if(newValue)
        m_states |= static_cast<uint32_t>(state);
    else
        m_states &= ~static_cast<uint32_t>(state);

    // Runs after the bit is stored, because the "$" conditions are tested against m_states.
    updateStyle();

    if(state == Fw::DisabledState) {
        if(!newValue && hasState(Fw::HoverState) && m_allowHoverState)
            g_ui.updateHoveredWidget(false);
    } else if(state == Fw::HiddenState) {
        // The argument is true when the widget becomes visible, the reverse of the hidden bit.
        // Children have already had their own call.
        onVisibilityChange(!newValue);
    }
}

void UIWidget::updateAllStates()
{
    if(m_destroyed)
        return;
    // Each state is a single bit, so shifting left visits them in turn and stops before
    // LastWidgetState. The checked and on bits come through unchanged.
    for(int state = 1; state < Fw::LastWidgetState; state <<= 1)
        updateState(static_cast<Fw::WidgetStateFlag>(state));
}

void UIWidget::updateChildrenPositionStates()
{
    if(m_destroyed)
        return;
    const size_t count = m_children.size();
    // Both limits matter: a restyle may shrink the list during the loop, and children added
    // meanwhile are not visited.
    for(size_t i = 0; i < count && i < m_children.size(); ++i) {
        const UIWidgetPtr child = m_children[i];
        child->updateState(Fw::FirstState);
        child->updateState(Fw::MiddleState);
        child->updateState(Fw::LastState);
        child->updateState(Fw::AlternateState);
    }
}

void UIWidget::updateStyle()
{
    if(m_destroyed)
        return;

    // While the style is loading, the work is put off to an event, which holds a reference to the
    // widget. The flag is cleared before the repeated call, so that call can be put off again if
    // loading has not ended.
    if(m_loadingStyle && !m_updateStyleScheduled) {
        const UIWidgetPtr keep = self();
        g_dispatcher.addEvent("UIWidget::updateStyle", [keep] {
            keep->m_updateStyleScheduled = false;
            keep->updateStyle();
        });
        m_updateStyleScheduled = true;
        return;
    }

    if(!m_style)
        return;

    // Collects base values first and matching blocks after them. If the base color is red and
    // "$on" makes it blue, turning on yields blue; turning off finds color in the last state style
    // and puts red back. A tag without a base value in m_style is not put back.
    const VKMLNodePtr newStateStyle = VKMLNode::create();

    // Put back the base values of whatever the previous state style changed.
    if(m_stateStyle) {
        for(const VKMLNodePtr& changed : m_stateStyle->children())
            if(const VKMLNodePtr base = m_style->get(changed->tag()))
                newStateStyle->addChild(base->clone());
    }

    // Matching blocks are merged in the order of the style. The base nodes were cloned above, so
    // merging does not alter m_style.
    for(const VKMLNodePtr& node : m_style->children()) {
        if(!stdext::starts_with(node->tag(), "$"))
            continue;
        if(stateConditionsHold(node->tag(), m_states))
            newStateStyle->merge(node);
    }

    applyStyle(newStateStyle);
    // Kept so that the next call knows which tags to put back.
    m_stateStyle = newStateStyle;
}
