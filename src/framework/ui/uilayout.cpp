/*
 * Runs layout passes, at once or through the dispatcher, and keeps them from nesting: a request
 * made during a pass is queued as at most one event. Parent resizing is queued too, so it does not
 * happen in the middle of a pass.
 */
#include "uilayout.h"
#include "uiwidget.h"

#include <framework/core/eventdispatcher.h>

UILayout::UILayout(UIWidgetPtr parentWidget) : m_parentWidget(std::move(parentWidget)) {}

void UILayout::update()
{
    if(!m_parentWidget || m_updateDisabled > 0)
        return;
    if(m_updating) {
        updateLater();
        return;
    }
    // Holds a reference, as the pass may drop the last other one.
    const UILayoutPtr keep(this);
    m_updating = true;
    internalUpdate();
    m_parentWidget->onLayoutUpdate();
    m_updating = false;
}

void UILayout::updateLater()
{
    if(m_updateDisabled > 0 || m_updateScheduled || !m_parentWidget)
        return;
    const UILayoutPtr keep(this);
    g_dispatcher.addEvent("UILayout::updateLater", [keep] {
        // Cleared first, so that this update can schedule another.
        keep->m_updateScheduled = false;
        keep->update();
    });
    m_updateScheduled = true;
}

// Undoes one disableUpdates call and runs no pass itself, so the caller has to ask for one.
void UILayout::enableUpdates()
{
    if(m_updateDisabled > 0)
        --m_updateDisabled;
}

void UILayout::fitParentLater(int extent, bool vertical, const char* traceName)
{
    const UIWidgetPtr parent = getParentWidget();
    if(!parent || extent == (vertical ? parent->getHeight() : parent->getWidth()))
        return;
    // Edges are inclusive: top 10 and extent 50 give bottom 59.
    g_dispatcher.addEvent(traceName, [parent, extent, vertical] {
        Rect rect = parent->getRect();
        if(vertical)
            rect.setBottom(rect.top() + extent - 1);
        else
            rect.setRight(rect.left() + extent - 1);
        parent->setRect(rect);
    });
}
