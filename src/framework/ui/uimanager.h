#pragma once

#include "declarations.h"

#include <framework/core/scheduledevent.h>
#include <framework/markup/declarations.h>
#include <framework/platform/inputevent.h>

#include <array>
#include <functional>
#include <string>
#include <unordered_map>

// The registry of widget styles, the factory of widget trees and the owner of the root widget.
class UIManager
{
public:
    void init();
    void terminate();

    // Styles
    bool importStyle(const std::string& fileName);
    bool importStyleFromString(const std::string& data);
    // Imports one style declaration ("Name < Base"); throws on a bad one.
    void importStyleFromVKML(const VKMLNodePtr& styleNode);
    VKMLNodePtr getStyle(const std::string& styleName);
    std::string getStyleClass(const std::string& styleName);
    void clearStyles() { m_styles.clear(); }

    // Layouts and widgets
    UIWidgetPtr loadUI(const std::string& fileName, const UIWidgetPtr& parent);
    UIWidgetPtr loadUIFromString(const std::string& data, const UIWidgetPtr& parent);
    UIWidgetPtr displayUI(const std::string& fileName);
    UIWidgetPtr createWidget(const std::string& styleName, const UIWidgetPtr& parent);
    // Throws on failure; widgets already attached stay attached.
    UIWidgetPtr createWidgetFromVKML(const VKMLNodePtr& widgetNode, const UIWidgetPtr& parent);

    UIWidgetPtr getRootWidget() const { return m_rootWidget; }
    void setDebugBoxesDrawing(bool enabled) { m_drawDebugBoxes = enabled; }
    bool isDrawingDebugBoxes() const { return m_drawDebugBoxes; }

    // Receivers and tracked widgets
    void setMouseReceiver(const UIWidgetPtr& widget) { m_mouseReceiver = widget; }
    void setKeyboardReceiver(const UIWidgetPtr& widget) { m_keyboardReceiver = widget; }
    void resetMouseReceiver() { m_mouseReceiver = m_rootWidget; }
    void resetKeyboardReceiver() { m_keyboardReceiver = m_rootWidget; }
    UIWidgetPtr getMouseReceiver() const { return m_mouseReceiver; }
    UIWidgetPtr getKeyboardReceiver() const { return m_keyboardReceiver; }
    UIWidgetPtr getDraggingWidget() const { return m_draggingWidget; }
    UIWidgetPtr getHoveredWidget() const { return m_hoveredWidget; }
    UIWidgetPtr getPressedWidget() const { return m_pressedWidgets[1]; }
    UIWidgetPtr getPressedWidget(int button) const;
    bool isMouseGrabbed() const { return m_mouseReceiver != m_rootWidget; }
    bool isKeyboardGrabbed() const { return m_keyboardReceiver != m_rootWidget; }

    // Routes one window input event: first to the g_ui script hook, then to the widgets.
    void inputEvent(const InputEvent& event);

    // Recomputes the hovered widget now, or once in a deferred event.
    void updateHoveredWidget(bool now = false);
    void onWidgetAppear(const UIWidgetPtr& widget);
    void onWidgetDestroy(const UIWidgetPtr& widget);

private:
    void mousePressEvent(const InputEvent& event);
    void mouseReleaseEvent(const InputEvent& event);
    void mouseMoveEvent(const InputEvent& event);
    void mouseWheelEvent(const InputEvent& event);
    // Stores the button's pressed widget; the previous one gets a click when still under clickPos.
    void updatePressedWidget(Fw::MouseButton button, const UIWidgetPtr& newWidget, const Point& clickPos, bool fireClicks);
    // Ends the current drag (offering a drop at pos unless it is (0, 0)) and starts one on the new widget.
    bool updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos);
    void refreshHoveredWidget();
    void checkDestroyedWidgets();
    bool importStyles(const std::string& origin, const std::function<VKMLDocumentPtr()>& parse);
    UIWidgetPtr loadUIFromDocument(const VKMLNodePtr& doc, const UIWidgetPtr& parent);

    UIWidgetPtr m_rootWidget;
    std::unordered_map<std::string, VKMLNodePtr> m_styles;
    bool m_drawDebugBoxes = false;

    UIWidgetPtr m_mouseReceiver;
    UIWidgetPtr m_keyboardReceiver;
    UIWidgetPtr m_draggingWidget;
    UIWidgetPtr m_hoveredWidget;
    std::array<UIWidgetPtr, 9> m_pressedWidgets;
    bool m_hoverUpdateScheduled = false;
    UIWidgetList m_destroyedWidgets;
    ScheduledEventPtr m_checkEvent;
};

extern UIManager g_ui;
