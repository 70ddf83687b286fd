/*
 * Registers the user interface for scripts: first the g_ui manager, then the widget class with its
 * many functions, then the layouts and the text edit. The widget table is created once and filled
 * by a series of functions, each adding its own group of entries to the same class.
 */
#include "luafunctions.h"
#include "luafunctions_uiwidget.h"

#include <framework/lua/luabinder.h>

#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

namespace {

// Only the const overload of getPressedWidget without parameters is offered to scripts. Its name
// alone would be ambiguous as a member pointer, so the cast picks the overload; any other
// overloaded member bound here needs the same.
void registerUIManagerLuaFunctions()
{
    using PressedWidget = UIWidgetPtr (UIManager::*)() const;
    luabinder::registerSingleton("g_ui", &g_ui)
        .method("clearStyles", &UIManager::clearStyles)
        .method("importStyle", &UIManager::importStyle)
        .method("importStyleFromString", &UIManager::importStyleFromString)
        .method("getStyle", &UIManager::getStyle)
        .method("getStyleClass", &UIManager::getStyleClass)
        .method("loadUI", &UIManager::loadUI)
        .method("loadUIFromString", &UIManager::loadUIFromString)
        .method("displayUI", &UIManager::displayUI)
        .method("createWidget", &UIManager::createWidget)
        .method("createWidgetFromVKML", &UIManager::createWidgetFromVKML)
        .method("getRootWidget", &UIManager::getRootWidget)
        .method("getDraggingWidget", &UIManager::getDraggingWidget)
        .method("getPressedWidget", static_cast<PressedWidget>(&UIManager::getPressedWidget))
        .method("setDebugBoxesDrawing", &UIManager::setDebugBoxesDrawing)
        .method("isDrawingDebugBoxes", &UIManager::isDrawingDebugBoxes)
        .method("isMouseGrabbed", &UIManager::isMouseGrabbed)
        .method("isKeyboardGrabbed", &UIManager::isKeyboardGrabbed);
}

} // namespace

void registerUILuaFunctions()
{
    registerUIManagerLuaFunctions();

    // The layout and text-edit classes come after the UIWidget table, their base.
    luabinder::registerClass<UIWidget>();
    // From here to the text part, each call adds to the UIWidget table, so none may move above the
    // registerClass line.
    registerUIWidgetTreeLuaFunctions();
    registerUIWidgetStateLuaFunctions();
    registerUIWidgetQueryLuaFunctions();
    registerUIWidgetBoxLuaFunctions();
    registerUIWidgetBoxGetterLuaFunctions();
    registerUIWidgetImageLuaFunctions();
    registerUIWidgetTextLuaFunctions();

    registerLayoutLuaFunctions();
    registerTextEditLuaFunctions();
}
