/*
 * Adds the functions that create widgets, arrange them in a tree and destroy them to the UIWidget
 * script class. It is the first part to run after the class is registered, and it relies on that
 * registration. Styles, anchors, input grabs and locking are bound here too.
 */
#include "luafunctions_uiwidget.h"

#include <framework/lua/luabinder.h>

#include <framework/ui/uilayout.h>
#include <framework/ui/uiwidget.h>

// The factory, the tree, focus, anchors and lifetime.
void registerUIWidgetTreeLuaFunctions()
{
    // create is a plain function, called without a widget; all the others act on one. Many
    // operations come in two views: the Child forms are called on the parent and name the child,
    // as in focusChild or raiseChild, while focus, raise, lower and lock are called on the widget
    // itself.
    luabinder::Class<UIWidget>()
        .function("create", &UIWidget::create)
        .method("addChild", &UIWidget::addChild)
        .method("insertChild", &UIWidget::insertChild)
        .method("removeChild", &UIWidget::removeChild)
        .method("focusChild", &UIWidget::focusChild)
        .method("focusNextChild", &UIWidget::focusNextChild)
        .method("focusPreviousChild", &UIWidget::focusPreviousChild)
        .method("lowerChild", &UIWidget::lowerChild)
        .method("raiseChild", &UIWidget::raiseChild)
        .method("moveChildToIndex", &UIWidget::moveChildToIndex)
        .method("reorderChildren", &UIWidget::reorderChildren)
        .method("lockChild", &UIWidget::lockChild)
        .method("unlockChild", &UIWidget::unlockChild)
        .method("mergeStyle", &UIWidget::mergeStyle)
        .method("applyStyle", &UIWidget::applyStyle)
        .method("addAnchor", &UIWidget::addAnchor)
        .method("removeAnchor", &UIWidget::removeAnchor)
        .method("fill", &UIWidget::fill)
        .method("centerIn", &UIWidget::centerIn)
        .method("breakAnchors", &UIWidget::breakAnchors)
        .method("updateParentLayout", &UIWidget::updateParentLayout)
        .method("updateLayout", &UIWidget::updateLayout)
        .method("lock", &UIWidget::lock)
        .method("unlock", &UIWidget::unlock)
        .method("focus", &UIWidget::focus)
        .method("lower", &UIWidget::lower)
        .method("raise", &UIWidget::raise)
        .method("grabMouse", &UIWidget::grabMouse)
        .method("ungrabMouse", &UIWidget::ungrabMouse)
        .method("grabKeyboard", &UIWidget::grabKeyboard)
        .method("ungrabKeyboard", &UIWidget::ungrabKeyboard)
        .method("bindRectToParent", &UIWidget::bindRectToParent)
        .method("destroy", &UIWidget::destroy)
        .method("destroyChildren", &UIWidget::destroyChildren)
        .method("setId", &UIWidget::setId)
        .method("setParent", &UIWidget::setParent)
        .method("setLayout", &UIWidget::setLayout);
}
