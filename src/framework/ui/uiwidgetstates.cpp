#include "uiwidget.h"

// The widget's states are derived from its place in the tree; the rules that
// compute them and restyle the widget plug in here.
void UIWidget::updateState(Fw::WidgetStateFlag) {}

void UIWidget::updateAllStates()
{
    if(m_destroyed)
        return;
    for(int state = 1; state < Fw::LastWidgetState; state <<= 1)
        updateState(static_cast<Fw::WidgetStateFlag>(state));
}

void UIWidget::updateChildrenPositionStates()
{
    if(m_destroyed)
        return;
    const size_t count = m_children.size();
    for(size_t i = 0; i < count && i < m_children.size(); ++i) {
        const UIWidgetPtr child = m_children[i];
        child->updateState(Fw::FirstState);
        child->updateState(Fw::MiddleState);
        child->updateState(Fw::LastState);
        child->updateState(Fw::AlternateState);
    }
}

void UIWidget::updateStyle() {}
