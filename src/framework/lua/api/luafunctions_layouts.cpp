/*
 * Registers the layout classes for scripts as a small inheritance tree, with UILayout at the root.
 * The second template argument names the base class, so each base is registered before the classes
 * that build on it, and this order has to be kept when a class is added. Only the concrete layouts
 * get a create function; UILayout and UIBoxLayout serve as shared bases.
 */
#include "luafunctions.h"

#include <framework/lua/luabinder.h>

#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uigridlayout.h>
#include <framework/ui/uihorizontallayout.h>
#include <framework/ui/uiverticallayout.h>
#include <framework/ui/uiwidget.h>

void registerLayoutLuaFunctions()
{
    // The isUI... questions sit on the root class, so a script that holds a layout of unknown kind
    // can ask before it calls a function that only one derived class has.
    luabinder::registerClass<UILayout>()
        .method("update", &UILayout::update)
        .method("updateLater", &UILayout::updateLater)
        .method("applyStyle", &UILayout::applyStyle)
        .method("addWidget", &UILayout::addWidget)
        .method("removeWidget", &UILayout::removeWidget)
        .method("disableUpdates", &UILayout::disableUpdates)
        .method("enableUpdates", &UILayout::enableUpdates)
        .method("setParent", &UILayout::setParent)
        .method("getParentWidget", &UILayout::getParentWidget)
        .method("isUpdateDisabled", &UILayout::isUpdateDisabled)
        .method("isUpdating", &UILayout::isUpdating)
        .method("isUIAnchorLayout", &UILayout::isUIAnchorLayout)
        .method("isUIBoxLayout", &UILayout::isUIBoxLayout)
        .method("isUIHorizontalLayout", &UILayout::isUIHorizontalLayout)
        .method("isUIVerticalLayout", &UILayout::isUIVerticalLayout)
        .method("isUIGridLayout", &UILayout::isUIGridLayout);

    // Holds what the vertical and horizontal layouts share; both name it as their base below.
    luabinder::registerClass<UIBoxLayout, UILayout>()
        .method("setSpacing", &UIBoxLayout::setSpacing)
        .method("setFitChildren", &UIBoxLayout::setFitChildren);

    luabinder::registerClass<UIVerticalLayout, UIBoxLayout>()
        .function("create", &UIVerticalLayout::create)
        .method("setAlignBottom", &UIVerticalLayout::setAlignBottom)
        .method("isAlignBottom", &UIVerticalLayout::isAlignBottom);

    luabinder::registerClass<UIHorizontalLayout, UIBoxLayout>()
        .function("create", &UIHorizontalLayout::create)
        .method("setAlignRight", &UIHorizontalLayout::setAlignRight);

    // Derives from UILayout directly, so the box functions setSpacing and setFitChildren are not
    // part of its chain; spacing is set through setCellSpacing. Its isUIGridLayout entry points to
    // the same UILayout member as the root entry.
    luabinder::registerClass<UIGridLayout, UILayout>()
        .function("create", &UIGridLayout::create)
        .method("setCellSize", &UIGridLayout::setCellSize)
        .method("setCellWidth", &UIGridLayout::setCellWidth)
        .method("setCellHeight", &UIGridLayout::setCellHeight)
        .method("setCellSpacing", &UIGridLayout::setCellSpacing)
        .method("setFlow", &UIGridLayout::setFlow)
        .method("setNumColumns", &UIGridLayout::setNumColumns)
        .method("setNumLines", &UIGridLayout::setNumLines)
        .method("getNumColumns", &UIGridLayout::getNumColumns)
        .method("getNumLines", &UIGridLayout::getNumLines)
        .method("getCellSize", &UIGridLayout::getCellSize)
        .method("getCellSpacing", &UIGridLayout::getCellSpacing)
        .method("isUIGridLayout", &UILayout::isUIGridLayout);

    // Also a direct child of UILayout, beside the grid and not below the box layouts.
    luabinder::registerClass<UIAnchorLayout, UILayout>()
        .function("create", &UIAnchorLayout::create)
        .method("removeAnchors", &UIAnchorLayout::removeAnchors)
        .method("centerIn", &UIAnchorLayout::centerIn)
        .method("fill", &UIAnchorLayout::fill);
}
