/*
 * Adds the functions that change a widget's state, and those that look up its rectangles and
 * relatives, to the UIWidget script class. The class must be registered beforehand, since the
 * chain starts from the existing class and not from registerClass. The entries hold no logic of
 * their own; each one calls the member it names on the widget the script passes.
 */
#include "luafunctions_uiwidget.h"

#include <framework/lua/luabinder.h>

#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uiwidget.h>

// The rectangle, styles, flags and the child searches.
void registerUIWidgetStateLuaFunctions()
{
    // The setters come first, then the queries. Child lookups exist in a plain and a recursive
    // form, by id and by position, and the recursive ones can also collect several widgets. A
    // member that gains a second overload can no longer be bound by its bare name; it then needs a
    // cast to the wanted signature, as getPressedWidget has in the g_ui table.
    luabinder::Class<UIWidget>()
        .method("setRect", &UIWidget::setRect)
        .method("setStyle", &UIWidget::setStyle)
        .method("setStyleFromNode", &UIWidget::setStyleFromNode)
        .method("setEnabled", &UIWidget::setEnabled)
        .method("setVisible", &UIWidget::setVisible)
        .method("setOn", &UIWidget::setOn)
        .method("setChecked", &UIWidget::setChecked)
        .method("setFocusable", &UIWidget::setFocusable)
        .method("setPhantom", &UIWidget::setPhantom)
        .method("setDraggable", &UIWidget::setDraggable)
        .method("setLocked", &UIWidget::setLocked)
        .method("setFixedSize", &UIWidget::setFixedSize)
        .method("setClipping", &UIWidget::setClipping)
        .method("setLastFocusReason", &UIWidget::setLastFocusReason)
        .method("setAutoFocusPolicy", &UIWidget::setAutoFocusPolicy)
        .method("setAutoRepeatDelay", &UIWidget::setAutoRepeatDelay)
        .method("setVirtualOffset", &UIWidget::setVirtualOffset)
        .method("isVisible", &UIWidget::isVisible)
        .method("isChildLocked", &UIWidget::isChildLocked)
        .method("hasChild", &UIWidget::hasChild)
        .method("getChildIndex", &UIWidget::getChildIndex)
        .method("getMarginRect", &UIWidget::getMarginRect)
        .method("getPaddingRect", &UIWidget::getPaddingRect)
        .method("getChildrenRect", &UIWidget::getChildrenRect)
        .method("getAnchoredLayout", &UIWidget::getAnchoredLayout)
        .method("getRootParent", &UIWidget::getRootParent)
        .method("getChildAfter", &UIWidget::getChildAfter)
        .method("getChildBefore", &UIWidget::getChildBefore)
        .method("getChildById", &UIWidget::getChildById)
        .method("getChildByPos", &UIWidget::getChildByPos)
        .method("getChildByIndex", &UIWidget::getChildByIndex)
        .method("recursiveGetChildById", &UIWidget::recursiveGetChildById)
        .method("recursiveGetChildByPos", &UIWidget::recursiveGetChildByPos)
        .method("recursiveGetChildren", &UIWidget::recursiveGetChildren)
        .method("recursiveGetChildrenByPos", &UIWidget::recursiveGetChildrenByPos)
        .method("recursiveGetChildrenByMarginPos", &UIWidget::recursiveGetChildrenByMarginPos)
        .method("backwardsGetWidgetById", &UIWidget::backwardsGetWidgetById);
}
