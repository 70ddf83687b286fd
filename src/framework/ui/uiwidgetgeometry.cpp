/*
 * Gives a widget its rect, margins, paddings, layout and anchors, along with flags such as visible
 * and enabled, and passes on the effects of each change. move, resize and bindRectToParent build a
 * new rect and hand it to setRect, which stores it, updates the layouts and queues a geometry
 * callback. Anchors are held by the parent's layout, so the anchor calls need a parent with an
 * anchor layout. Enabled and visible are plain flags from which updateState derives inherited
 * states, while on and checked are written straight into m_states.
 */
#include "uiwidget.h"
#include "uiluafield.h"
#include "uianchorlayout.h"
#include "uitrace.h"

#include <framework/core/eventdispatcher.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <algorithm>

void UIWidget::setLayout(const UILayoutPtr& layout)
{
    // Thrown before anything is touched, so a null layout leaves the current one in place.
    if(!layout)
        throw stdext::exception("attempt to set a nil layout to a widget");

    // Both layouts hold back their updates while the children move over one by one, so neither
    // arranges a half-moved set. Each disableUpdates needs its matching enableUpdates.
    const UILayoutPtr oldLayout = m_layout;
    if(oldLayout)
        oldLayout->disableUpdates();

    layout->setParent(self());
    layout->disableUpdates();
    for(const UIWidgetPtr& child : m_children) {
        if(oldLayout)
            oldLayout->removeWidget(child);
        layout->addWidget(child);
    }

    if(oldLayout) {
        oldLayout->enableUpdates();
        oldLayout->setParent(nullptr);
    }
    layout->enableUpdates();
    m_layout = layout;
}

// The widget's own layout runs at once, the parent's only through updateLater.
void UIWidget::updateLayout()
{
    if(m_destroyed)
        return;
    if(m_layout)
        m_layout->update();
    if(m_parent && m_parent->getLayout())
        m_parent->getLayout()->updateLater();
}

// A root widget has no parent to arrange it, so it updates its own layout instead.
void UIWidget::updateParentLayout()
{
    if(m_destroyed)
        return;
    if(m_parent)
        m_parent->updateLayout();
    else
        updateLayout();
}

// Null stands for no parent, a parent without a layout, or a layout of another kind. The kind is
// tested first because the static cast checks nothing itself.
UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const
{
    if(!m_parent)
        return nullptr;
    const UILayoutPtr layout = m_parent->getLayout();
    if(layout && layout->isUIAnchorLayout())
        return stdext::static_pointer_cast<UIAnchorLayout>(layout);
    return nullptr;
}

bool UIWidget::isAnchored() const
{
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    return layout && layout->hasAnchors(UIWidgetPtr(const_cast<UIWidget*>(this)));
}

// The function argument is the caller's name, so the log shows which anchor call failed. Callers
// skip their work on null.
UIAnchorLayoutPtr UIWidget::anchorsLayoutOrError(const char* function)
{
    const UIAnchorLayoutPtr layout = getAnchoredLayout();
    if(!layout)
        g_logger.logFunc(Fw::LogError,
                         stdext::format("cannot add anchors to widget '%s': the parent doesn't use anchors layout", m_id),
                         function);
    return layout;
}

void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, const std::string& hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if(m_destroyed)
        return;
    if(const UIAnchorLayoutPtr layout = anchorsLayoutOrError(__PRETTY_FUNCTION__))
        layout->addAnchor(self(), anchoredEdge, hookedWidgetId, hookedEdge);
}

// Takes the addAnchor path with no target edge, so it too logs an error when the parent has no
// anchor layout. breakAnchors stays silent in that case.
void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge)
{
    addAnchor(anchoredEdge, "none", Fw::AnchorNone);
}

void UIWidget::centerIn(const std::string& hookedWidgetId)
{
    if(m_destroyed)
        return;
    if(const UIAnchorLayoutPtr layout = anchorsLayoutOrError(__PRETTY_FUNCTION__))
        layout->centerIn(self(), hookedWidgetId);
}

void UIWidget::fill(const std::string& hookedWidgetId)
{
    if(m_destroyed)
        return;
    if(const UIAnchorLayoutPtr layout = anchorsLayoutOrError(__PRETTY_FUNCTION__))
        layout->fill(self(), hookedWidgetId);
}

void UIWidget::breakAnchors()
{
    if(m_destroyed)
        return;
    if(const UIAnchorLayoutPtr layout = getAnchoredLayout())
        layout->removeAnchors(self());
}

bool UIWidget::setRect(const Rect& rect)
{
    // An equal rect stops here, so a layout that assigns the same rect again starts no further
    // update.
    if(rect == m_rect)
        return false;

    const Rect oldRect = m_rect;
    m_rect = rect;
    updateLayout();

    // Only the first change of a burst queues an event, and it carries the rect from before that
    // change. From width 50, setting 80 and then 120 gives one callback from 50 to 120; setting 80
    // and then 50 gives none.
    if(!m_geometryEventScheduled) {
        const UIWidgetPtr keep = self();
        g_dispatcher.addEvent("UIWidget::setRect", [keep, oldRect] {
            // Cleared before the callback, so a setRect made inside onGeometryChange can queue a
            // new event.
            keep->m_geometryEventScheduled = false;
            if(oldRect != keep->getRect())
                keep->onGeometryChange(oldRect, keep->getRect());
        });
        m_geometryEventScheduled = true;
    }

    requestHoverUpdate(rect);
    return true;
}

void UIWidget::move(int x, int y)
{
    Rect rect = m_rect;
    rect.moveTo(x, y);
    setRect(rect);
}

void UIWidget::resize(int width, int height)
{
    Rect rect = m_rect;
    rect.resize(width, height);
    setRect(rect);
}

// Margins lie outside the rect and affect how the parent places the widget, so the parent's layout
// is updated. Paddings shrink the inner area, so setPaddings starts from the widget's own layout.
void UIWidget::setMargins(int top, int right, int bottom, int left)
{
    m_marginTop = top;
    m_marginRight = right;
    m_marginBottom = bottom;
    m_marginLeft = left;
    updateParentLayout();
}

void UIWidget::setPaddings(int top, int right, int bottom, int left)
{
    m_paddingTop = top;
    m_paddingRight = right;
    m_paddingBottom = bottom;
    m_paddingLeft = left;
    updateLayout();
}

Rect UIWidget::getMarginRect() const
{
    return Rect(Point(m_rect.left() - m_marginLeft, m_rect.top() - m_marginTop),
                Point(m_rect.right() + m_marginRight, m_rect.bottom() + m_marginBottom));
}

Rect UIWidget::getPaddingRect() const
{
    return Rect(Point(m_rect.left() + m_paddingLeft, m_rect.top() + m_paddingTop),
                Point(m_rect.right() - m_paddingRight, m_rect.bottom() - m_paddingBottom));
}

// Unites the margin rects of the visible children with valid rects, then widens the result to at
// least the padding rect. Children spanning 80 x 300 in a padding rect of 100 x 200 give 100 x
// 300.
Rect UIWidget::getChildrenRect() const
{
    Rect childrenRect;
    for(const UIWidgetPtr& child : m_children) {
        if(!child->isExplicitlyVisible() || !child->getRect().isValid())
            continue;
        const Rect marginRect = child->getMarginRect();
        childrenRect = childrenRect.isValid() ? childrenRect.united(marginRect) : marginRect;
    }

    const Rect paddingRect = getPaddingRect();
    if(!childrenRect.isValid())
        return paddingRect;
    if(childrenRect.width() < paddingRect.width())
        childrenRect.setWidth(paddingRect.width());
    if(childrenRect.height() < paddingRect.height())
        childrenRect.setHeight(paddingRect.height());
    return childrenRect;
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = offset;
    if(m_layout)
        m_layout->update();
}

void UIWidget::bindRectToParent()
{
    if(m_destroyed)
        return;
    // Without a parent the rect stays as it is and setRect returns early.
    Rect boundRect = m_rect;
    if(m_parent) {
        boundRect.moveInside(m_parent->getPaddingRect());
    }
    setRect(boundRect);
}

void UIWidget::setEnabled(bool enabled)
{
    if(enabled == m_enabled)
        return;
    // Stored first, because updateState reads the flag when it works out both states.
    m_enabled = enabled;
    updateState(Fw::DisabledState);
    updateState(Fw::ActiveState);
}

void UIWidget::setVisible(bool visible)
{
    if(visible == m_visible)
        return;
    m_visible = visible;

    // The search with rotation leaves out the focused child, so focus goes to another sibling. If
    // none qualifies, focus stays here.
    if(!visible && isFocused() && m_parent)
        m_parent->focusPreviousChild(Fw::ActiveFocusReason, true, false);

    updateParentLayout();
    updateState(Fw::ActiveState);
    updateState(Fw::HiddenState);
    requestHoverUpdate(m_rect);
    // Raised on each change of the flag, even below a hidden parent, where HiddenState does not
    // change and onVisibilityChange is not called.
    raiseLuaField(*this, visible ? "onWidgetShow" : "onWidgetHide", self());
}

// updateState does not derive this bit, so it is set here, and the style is refreshed only when it
// really changed.
void UIWidget::setOn(bool on)
{
    const uint32_t old = m_states;
    if(on)
        m_states |= Fw::OnState;
    else
        m_states &= ~static_cast<uint32_t>(Fw::OnState);
    if(old != m_states)
        updateStyle();
}

void UIWidget::setChecked(bool checked)
{
    const uint32_t old = m_states;
    if(checked)
        m_states |= Fw::CheckedState;
    else
        m_states &= ~static_cast<uint32_t>(Fw::CheckedState);
    if(old != m_states) {
        updateStyle();
        raiseLuaField(*this, "onCheckChange", checked);
    }
}

void UIWidget::setFixedSize(bool fixed)
{
    m_fixedSize = fixed;
    updateParentLayout();
}

void UIWidget::setOpacity(float opacity)
{
    // Clamps to 0..1: 1.5 becomes 1 and -0.2 becomes 0. NaN fails the comparison and also becomes
    // 0.
    m_opacity = opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f;
}
