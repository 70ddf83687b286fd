#include "luafunctions.h"
#include "luafunctions_uiwidget.h"

#include "luabinder.h"

#include <framework/ui/uianchorlayout.h>
#include <framework/ui/uiboxlayout.h>
#include <framework/ui/uigridlayout.h>
#include <framework/ui/uihorizontallayout.h>
#include <framework/ui/uilayout.h>
#include <framework/ui/uimanager.h>
#include <framework/ui/uitextedit.h>
#include <framework/ui/uiverticallayout.h>
#include <framework/ui/uiwidget.h>

namespace {

// Gives the objects of C a class table unless C has one already, so that the
// order of the registration steps does not matter; the layout and text-edit
// classes get their members with their own script API.
template<class C, class Base>
void declareClass()
{
    luaInterface.getGlobal(luabinder::class_name<C>() + "_mt");
    const bool declared = !luaInterface.isNil();
    luaInterface.pop();
    if(!declared)
        luabinder::registerClass<C, Base>();
}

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

    // setLayout, getLayout and getAnchoredLayout pass layouts of every kind.
    declareClass<UILayout, LuaObject>();
    declareClass<UIAnchorLayout, UILayout>();
    declareClass<UIBoxLayout, UILayout>();
    declareClass<UIVerticalLayout, UIBoxLayout>();
    declareClass<UIHorizontalLayout, UIBoxLayout>();
    declareClass<UIGridLayout, UILayout>();

    declareClass<UIWidget, LuaObject>();
    // Children and searches pass text edits too.
    declareClass<UITextEdit, UIWidget>();
    registerUIWidgetTreeLuaFunctions();
    registerUIWidgetStateLuaFunctions();
    registerUIWidgetQueryLuaFunctions();
    registerUIWidgetBoxLuaFunctions();
    registerUIWidgetBoxGetterLuaFunctions();
    registerUIWidgetImageLuaFunctions();
    registerUIWidgetTextLuaFunctions();
}
