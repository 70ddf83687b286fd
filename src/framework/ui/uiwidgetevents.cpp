#include "uiwidget.h"
#include "uiluafield.h"

#include <framework/lua/luainterface.h>
#include <framework/markup/vkmlnode.h>

void UIWidget::onStyleApply(const std::string&, const VKMLNodePtr& styleNode)
{
    if(m_destroyed)
        return;
    if(const VKMLNodePtr idNode = styleNode->get("id"))
        setId(idNode->value<std::string>());
    applyBaseStyle(styleNode);
    applyImageStyle(styleNode);
    applyTextStyle(styleNode);
}

void UIWidget::onGeometryChange(const Rect&, const Rect&) {}

void UIWidget::onLayoutUpdate()
{
    raiseLuaField(*this, "onLayoutUpdate");
}

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason)
{
    raiseLuaField(*this, "onFocusChange", focused, reason);
}

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, Fw::FocusReason reason)
{
    raiseLuaField(*this, "onChildFocusChange", focusedChild, unfocusedChild, reason);
}

void UIWidget::onHoverChange(bool hovered)
{
    raiseLuaField(*this, "onHoverChange", hovered);
}

void UIWidget::onVisibilityChange(bool visible)
{
    raiseLuaField(*this, "onVisibilityChange", visible);
}

bool UIWidget::onDragEnter(const Point&) { return false; }
bool UIWidget::onDragLeave(UIWidgetPtr, const Point&) { return false; }
bool UIWidget::onDragMove(const Point&, const Point&) { return false; }
bool UIWidget::onDrop(UIWidgetPtr, const Point&) { return false; }

bool UIWidget::onKeyText(const std::string& keyText)
{
    return callLuaField<bool>("onKeyText", keyText);
}

bool UIWidget::onKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyDown", keyCode, keyboardModifiers);
}

bool UIWidget::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    return callLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::onKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyUp", keyCode, keyboardModifiers);
}

bool UIWidget::onMousePress(const Point&, Fw::MouseButton) { return false; }
bool UIWidget::onMouseRelease(const Point&, Fw::MouseButton) { return false; }
bool UIWidget::onMouseMove(const Point&, const Point&) { return false; }
bool UIWidget::onMouseWheel(const Point&, Fw::MouseWheelDirection) { return false; }
bool UIWidget::onClick(const Point&) { return false; }
bool UIWidget::onDoubleClick(const Point&) { return false; }

void UIWidget::updateText() {}

void UIWidget::onTextChange(const std::string& text, const std::string& oldText)
{
    raiseLuaField(*this, "onTextChange", text, oldText);
}

void UIWidget::onFontChange(const std::string& font)
{
    raiseLuaField(*this, "onFontChange", font);
}
