/*
 * Turns parsed style and layout nodes into registered styles and live widget trees, and steers
 * window input through those trees. A registered style already contains its base, so building a
 * widget clones that style, merges the layout node over it and asks a Lua class for the object.
 * Input goes to a Lua hook, then to a receiver or the root, while pressed, dragged and hovered
 * widgets are remembered between events. Handlers may destroy widgets or change receivers, so the
 * routing code holds local copies and rereads members after callbacks. init has to run before a
 * widget can be displayed.
 */
#include "uimanager.h"
#include "uistylescript.h"
#include "uiwidget.h"
#include "uiluafield.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/extras.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/stats.h>
#include <framework/lua/luainterface.h>
#include <framework/markup/vkmldocument.h>
#include <framework/markup/vkmlexception.h>
#include <framework/platform/platformwindow.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <algorithm>
#include <memory>
#include <sstream>

UIManager g_ui;

void UIManager::init()
{
    m_rootWidget = stdext::make_shared_object<UIWidget>();
    m_rootWidget->setId("root");
    // With the root as receiver nothing is grabbed: isMouseGrabbed and isKeyboardGrabbed compare
    // against it.
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
    g_stats.setWidgetRootSource([]() -> StatsWidget* { return g_ui.getRootWidget().get(); });
}

void UIManager::terminate()
{
    // The members still point to the root here, so an onWidgetDestroy call for it recognises it
    // and keeps it off the list of widgets to check.
    if(m_rootWidget)
        m_rootWidget->destroy();
    m_mouseReceiver = nullptr;
    m_keyboardReceiver = nullptr;
    m_rootWidget = nullptr;
    m_draggingWidget = nullptr;
    m_hoveredWidget = nullptr;
    for(UIWidgetPtr& widget : m_pressedWidgets)
        widget = nullptr;
    m_styles.clear();
    // A hover event still queued returns early once the root is gone, without lowering this flag.
    // Lowering it here lets a later init schedule updates again.
    m_hoverUpdateScheduled = false;
    m_destroyedWidgets.clear();
    m_checkEvent = nullptr;
}

bool UIManager::importStyle(const std::string& fileName)
{
    const std::string file = g_resources.guessFilePath(fileName, "vkui");
    return importStyles(file, [&] { return VKMLDocument::parseCode(file); });
}

bool UIManager::importStyleFromString(const std::string& data)
{
    // The directory of the running script stands in for a file name, both for the parser and in
    // the error message.
    const std::string source = currentScriptDirectory();
    return importStyles(source, [&] { return VKMLDocument::parse(data, source); });
}

// Parsing is passed in as a function so that it runs inside the try block, and a syntax error is
// logged like a bad declaration. The import stops at the first failure, but styles registered
// before it stay registered.
bool UIManager::importStyles(const std::string& origin, const std::function<VKMLDocumentPtr()>& parse)
{
    try {
        for(const VKMLNodePtr& styleNode : parse()->children())
            importStyleFromVKML(styleNode);
        return true;
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to import UI styles from '%s': %s", origin, e.what()));
        return false;
    }
}

// Registers "Name < Base" as a clone of the base with the declaration merged over it. The base is
// copied at this moment, so it must be known already, and redefining it later does not alter
// styles derived earlier.
void UIManager::importStyleFromVKML(const VKMLNodePtr& styleNode)
{
    std::vector<std::string> split = stdext::split(styleNode->tag(), "<");
    // Exactly one "<" is accepted: "Button < UIButton" gives two parts, while "Button" gives one
    // and "A < B < C" gives three.
    if(split.size() != 2)
        throw VKMLException(styleNode.get(), "not a valid style declaration");

    std::string name = split[0];
    std::string base = split[1];
    stdext::trim(name);
    stdext::trim(base);

    // A parsed node may not be renamed, so a "#" declaration is marked on a copy.
    VKMLNodePtr declaration = styleNode;
    bool unique = false;
    if(!name.empty() && name[0] == '#') {
        name = name.substr(1);
        unique = true;
        declaration = styleNode->clone();
        declaration->setTag(name);
        declaration->writeAt("__unique", "true");
    }

    // An ordinary declaration cannot replace a style marked unique and is skipped without an
    // error. Another "#" declaration bypasses this test and does replace it.
    if(!unique) {
        const auto it = m_styles.find(name);
        if(it != m_styles.end()) {
            const VKMLNodePtr existingUnique = it->second->get("__unique");
            if(existingUnique && !existingUnique->isNull() && existingUnique->value<bool>())
                return;
        }
    }

    const VKMLNodePtr originalStyle = getStyle(base);
    if(!originalStyle)
        throw stdext::exception(stdext::format("base style '%s', is not defined", base));
    // The clone keeps the registered base unchanged by the merge. It carries the base's tag, so
    // the new name has to be set afterwards.
    VKMLNodePtr style = originalStyle->clone();
    style->merge(declaration);
    style->setTag(name);
    m_styles[name] = style;
}

VKMLNodePtr UIManager::getStyle(const std::string& styleName)
{
    const auto it = m_styles.find(styleName);
    if(it != m_styles.end())
        return it->second;

    // A style named after a widget class stands for that class.
    if(styleName.size() >= 2 && styleName.compare(0, 2, "UI") == 0) {
        // The node is made on first request and kept. "UIButton" yields a node whose "__class" is
        // "UIButton", and styles derived from it inherit that entry through cloning, which is how
        // a widget's class is found later.
        VKMLNodePtr node = VKMLNode::create(styleName);
        node->writeAt("__class", styleName);
        m_styles[styleName] = node;
        return node;
    }
    return nullptr;
}

std::string UIManager::getStyleClass(const std::string& styleName)
{
    const VKMLNodePtr style = getStyle(styleName);
    if(style) {
        const VKMLNodePtr classNode = style->get("__class");
        if(classNode && !classNode->isNull())
            return classNode->value<std::string>();
    }
    // An unknown style and a style without a class both give an empty string.
    return "";
}

UIWidgetPtr UIManager::loadUI(const std::string& fileName, const UIWidgetPtr& parent)
{
    const std::string file = g_resources.guessFilePath(fileName, "vkui");
    try {
        return loadUIFromDocument(VKMLDocument::parseCode(file), parent);
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("failed to load UI from '%s': %s", file, e.what()));
        return nullptr;
    }
}

UIWidgetPtr UIManager::loadUIFromString(const std::string& data, const UIWidgetPtr& parent)
{
    try {
        std::stringstream in(data);
        return loadUIFromDocument(VKMLDocument::parse(in, "(string)"), parent);
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("failed to load UI from string: %s", e.what()));
        return nullptr;
    }
}

// Handles the top-level nodes in order: a tag with "<" is registered as a style, another tag is
// built as the main widget. Styles a widget needs must therefore stand before it in the document.
// A document with styles alone gives null.
UIWidgetPtr UIManager::loadUIFromDocument(const VKMLNodePtr& doc, const UIWidgetPtr& parent)
{
    UIWidgetPtr widget;
    for(const VKMLNodePtr& node : doc->children()) {
        if(node->tag().find('<') != std::string::npos) {
            importStyleFromVKML(node);
            continue;
        }
        // The first widget has been built and attached to the parent by the time a second one is
        // found.
        if(widget)
            throw stdext::exception("cannot have multiple main widgets in vkui files");
        widget = createWidgetFromVKML(node, parent);
    }
    return widget;
}

UIWidgetPtr UIManager::displayUI(const std::string& fileName)
{
    return loadUI(fileName, m_rootWidget);
}

UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent)
{
    try {
        // A bare node with the style's name has nothing to merge, so the widget gets the style as
        // registered.
        return createWidgetFromVKML(VKMLNode::create(styleName), parent);
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("failed to create widget from style '%s': %s", styleName, e.what()));
        return nullptr;
    }
}

// Builds one widget and, by recursion, its nested widgets. The scripts see a fixed order: onCreate
// before the style is applied, then the style, then the children with their own onSetup, and last
// this widget's onSetup, which can rely on the complete subtree.
UIWidgetPtr UIManager::createWidgetFromVKML(const VKMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    const VKMLNodePtr originalStyle = getStyle(widgetNode->tag());
    if(!originalStyle)
        throw stdext::exception(stdext::format("'%s' is not a defined style", widgetNode->tag()));

    // The merge below and the removal of children at the end would otherwise change the registered
    // style for later widgets.
    const VKMLNodePtr styleNode = originalStyle->clone();
    styleNode->merge(widgetNode);

    const std::string widgetType = styleNode->valueAt<std::string>("__class");
    const UIWidgetPtr widget = createScriptWidget(widgetType);
    if(parent)
        parent->addChild(widget);
    if(!widget)
        throw stdext::exception(stdext::format("unable to create widget of type '%s'", widgetType));

    raiseLuaField(*widget, "onCreate");
    // Applied, then kept as the widget's style, from which the state styles come.
    widget->setStyleFromNode(styleNode);

    for(const VKMLNodePtr& childNode : styleNode->children()) {
        // Children that are not unique are nested widgets rather than properties. They are taken
        // out of the node once built, because the same node stays with this widget as its style.
        if(!childNode->isUnique()) {
            createWidgetFromVKML(childNode, widget);
            styleNode->removeChild(childNode);
        }
    }

    raiseLuaField(*widget, "onSetup");
    return widget;
}

UIWidgetPtr UIManager::getPressedWidget(int button) const
{
    // The button comes in as a plain int, so a value outside the nine slots yields null instead of
    // reading past the array.
    if(button < 0 || button >= static_cast<int>(m_pressedWidgets.size()))
        return nullptr;
    return m_pressedWidgets[button];
}

namespace {

// Buttons outside this set leave their slot empty, so they produce no pressed state and no
// onClick, though onMousePress and onMouseRelease are still sent for them.
bool tracksPresses(Fw::MouseButton button)
{
    return button == Fw::MouseLeftButton || button == Fw::MouseTouch2 || button == Fw::MouseTouch3;
}

// Offers the event to the g_ui table's script hook; what it returns is dropped.
void raiseInputHook(const InputEvent& event)
{
    const char* const global = "g_ui";
    int rets = 0;
    switch(event.type) {
    case Fw::KeyTextInputEvent:
        rets = luaInterface.callGlobalField(global, "onKeyText", event.keyText);
        break;
    case Fw::KeyDownInputEvent:
        rets = luaInterface.callGlobalField(global, "onKeyDown", static_cast<int>(event.keyCode), event.keyboardModifiers);
        break;
    case Fw::KeyPressInputEvent:
        rets = luaInterface.callGlobalField(global, "onKeyPress", static_cast<int>(event.keyCode), event.keyboardModifiers,
                                            event.autoRepeatTicks);
        break;
    case Fw::KeyUpInputEvent:
        rets = luaInterface.callGlobalField(global, "onKeyUp", static_cast<int>(event.keyCode), event.keyboardModifiers);
        break;
    case Fw::MousePressInputEvent:
        rets = luaInterface.callGlobalField(global, "onMousePress", event.mousePos, static_cast<int>(event.mouseButton));
        break;
    case Fw::MouseReleaseInputEvent:
        rets = luaInterface.callGlobalField(global, "onMouseRelease", event.mousePos, static_cast<int>(event.mouseButton));
        break;
    case Fw::MouseMoveInputEvent:
        rets = luaInterface.callGlobalField(global, "onMouseMove", event.mousePos, event.mouseMoved);
        break;
    case Fw::MouseWheelInputEvent:
        rets = luaInterface.callGlobalField(global, "onMouseWheel", event.mousePos, static_cast<int>(event.wheelDirection));
        break;
    default:
        break;
    }
    // callGlobalField leaves its results on the Lua stack. Popping them keeps the stack from
    // growing with each event.
    luaInterface.pop(rets);
}

} // namespace

void UIManager::inputEvent(const InputEvent& event)
{
    // This test depends on the order of the enum: the key and mouse types have to lie between
    // these two values.
    if(event.type < Fw::KeyTextInputEvent || event.type > Fw::MouseWheelInputEvent)
        return;
    raiseInputHook(event);

    // Read after the hook, so a receiver set by the hook already gets this event. The copy keeps
    // the widget alive if its handler drops the receiver.
    const UIWidgetPtr keyboardReceiver = m_keyboardReceiver;
    switch(event.type) {
    case Fw::KeyTextInputEvent:
        if(keyboardReceiver)
            keyboardReceiver->routeKeyText(event.keyText);
        break;
    case Fw::KeyDownInputEvent:
        if(keyboardReceiver)
            keyboardReceiver->routeKeyDown(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::KeyPressInputEvent:
        if(keyboardReceiver)
            keyboardReceiver->routeKeyPress(event.keyCode, event.keyboardModifiers, event.autoRepeatTicks);
        break;
    case Fw::KeyUpInputEvent:
        if(keyboardReceiver)
            keyboardReceiver->routeKeyUp(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::MousePressInputEvent:
        mousePressEvent(event);
        break;
    case Fw::MouseReleaseInputEvent:
        mouseReleaseEvent(event);
        break;
    case Fw::MouseMoveInputEvent:
        mouseMoveEvent(event);
        break;
    case Fw::MouseWheelInputEvent:
        mouseWheelEvent(event);
        break;
    default:
        break;
    }
}

// Works in two passes: first it records the widget under the mouse as pressed, then it offers the
// press to the targets until one accepts it.
void UIManager::mousePressEvent(const InputEvent& event)
{
    const Fw::MouseButton button = event.mouseButton;
    if(!m_mouseReceiver)
        return;
    if(!m_mouseReceiver->isHidden() && tracksPresses(button)) {
        UIWidgetPtr pressed = m_mouseReceiver->recursiveGetChildByPos(event.mousePos, false);
        // A disabled widget is not replaced by one behind it; the slot is stored empty.
        if(pressed && pressed->isDisabled())
            pressed = nullptr;
        updatePressedWidget(button, pressed, event.mousePos, true);
    }

    // The click and state callbacks of the first pass may have changed or cleared the receiver, so
    // it is tested again.
    if(!m_mouseReceiver)
        return;
    UIWidgetList targets;
    m_mouseReceiver->collectMouseTargets(event.mousePos, targets);
    for(const UIWidgetPtr& target : targets) {
        // Focus moves before the handler runs, and also to targets that then decline the press.
        target->recursiveFocus();
        if(target->onMousePress(event.mousePos, button))
            break;
    }
}

// Ends a drag first, then sends release handlers, and clears the pressed slot last, which is where
// onClick comes from. An accepted drop suppresses both the release handlers and the click.
void UIManager::mouseReleaseEvent(const InputEvent& event)
{
    const Fw::MouseButton button = event.mouseButton;
    bool dropped = false;
    if(m_draggingWidget && button == Fw::MouseLeftButton)
        dropped = updateDraggingWidget(nullptr, event.mousePos);

    if(!dropped && m_mouseReceiver) {
        UIWidgetList targets;
        m_mouseReceiver->collectMouseTargets(event.mousePos, targets);
        // The widget pressed with this button hears of the release first, wherever the mouse is.
        const UIWidgetPtr stillPressed = getPressedWidget(button);
        if(stillPressed) {
            // Removing the widget from its usual place before putting it in front prevents it from
            // being told twice.
            const auto it = std::find(targets.begin(), targets.end(), stillPressed);
            if(it != targets.end())
                targets.erase(it);
            targets.push_front(stillPressed);
        }
        for(const UIWidgetPtr& target : targets)
            if(target->onMouseRelease(event.mousePos, button))
                break;
    }

    // The slot is read again because a release handler may have destroyed the pressed widget. It
    // is cleared after a drop too, but then without a click.
    if(tracksPresses(button) && getPressedWidget(button))
        updatePressedWidget(button, nullptr, event.mousePos, !dropped);
}

void UIManager::mouseMoveEvent(const InputEvent& event)
{
    const UIWidgetPtr pressed = m_pressedWidgets[Fw::MouseLeftButton];
    if(pressed && pressed->isDraggable() && !pressed->isLocked() && pressed != m_draggingWidget) {
        // Comparing squares avoids a root: a drag starts at a distance of 4 from the press. An
        // offset of (3, 2) gives 13 and is ignored, while (4, 0) gives 16 and starts it.
        const Point distance = event.mousePos - pressed->getLastClickPosition();
        // The drag begins where the mouse was before this move: at (104, 50) after a movement of
        // (4, 0), onDragEnter gets (100, 50).
        if(distance.x * distance.x + distance.y * distance.y >= 16)
            updateDraggingWidget(pressed, event.mousePos - event.mouseMoved);
    }

    // Done at once, so that hover changes are reported before the move handlers run.
    updateHoveredWidget(true);

    if(const UIWidgetPtr dragging = m_draggingWidget; dragging && dragging->onDragMove(event.mousePos, event.mouseMoved))
        return;
    // The slot is read again, since the drag and hover handlers above may have cleared it. The
    // pressed widget hears of moves wherever the mouse is.
    if(const UIWidgetPtr stillPressed = m_pressedWidgets[Fw::MouseLeftButton];
       stillPressed && stillPressed->onMouseMove(event.mousePos, event.mouseMoved))
        return;

    if(!m_rootWidget)
        return;
    // The search starts at the root and not at the mouse receiver, so a grab does not keep moves
    // from other widgets.
    UIWidgetList targets;
    m_rootWidget->collectMouseMoveTargets(event.mousePos, event.mouseMoved, targets);
    for(const UIWidgetPtr& target : targets)
        if(target->onMouseMove(event.mousePos, event.mouseMoved))
            break;
}

void UIManager::mouseWheelEvent(const InputEvent& event)
{
    if(!m_rootWidget)
        return;
    // As with moves, the wheel is routed from the root and ignores a mouse grab.
    UIWidgetList targets;
    m_rootWidget->collectMouseTargets(event.mousePos, targets);
    for(const UIWidgetPtr& target : targets)
        if(target->onMouseWheel(event.mousePos, event.wheelDirection))
            break;
}

void UIManager::updatePressedWidget(Fw::MouseButton button, const UIWidgetPtr& newWidget, const Point& clickPos, bool fireClicks)
{
    // The slot changes before the callbacks, so a click handler that asks for the pressed widget
    // gets the new one.
    const UIWidgetPtr oldWidget = m_pressedWidgets[button];
    m_pressedWidgets[button] = newWidget;

    // Moving off the widget before releasing cancels the click, as does disabling it in the
    // meantime.
    if(fireClicks && oldWidget && !oldWidget->isDisabled() && oldWidget->containsPoint(clickPos))
        oldWidget->onClick(clickPos);

    if(newWidget)
        newWidget->updateState(Fw::PressedState);
    if(oldWidget)
        oldWidget->updateState(Fw::PressedState);
}

bool UIManager::updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos)
{
    bool accepted = false;
    const UIWidgetPtr oldDraggingWidget = m_draggingWidget;
    // Cleared before the callbacks: if a drop handler destroys the dragged widget, onWidgetDestroy
    // no longer finds it here and does not end the same drag again.
    m_draggingWidget = nullptr;
    if(oldDraggingWidget) {
        UIWidgetPtr droppedWidget;
        if(!clickedPos.isNull() && m_rootWidget) {
            // The first widget whose onDrop accepts takes the drop; the remaining ones are not
            // asked.
            for(const UIWidgetPtr& widget : m_rootWidget->recursiveGetChildrenByPos(clickedPos)) {
                if(widget->onDrop(oldDraggingWidget, clickedPos)) {
                    droppedWidget = widget;
                    break;
                }
            }
        }
        // onDragLeave gets null when nobody took the drop, and its answer, not that of onDrop,
        // decides the result.
        accepted = oldDraggingWidget->onDragLeave(droppedWidget, clickedPos);
        oldDraggingWidget->updateState(Fw::DraggingState);
    }

    // The widget may refuse through onDragEnter. m_draggingWidget then stays empty, and the next
    // move past the threshold asks again.
    if(draggingWidget && draggingWidget->onDragEnter(clickedPos)) {
        m_draggingWidget = draggingWidget;
        draggingWidget->updateState(Fw::DraggingState);
        accepted = true;
    }
    return accepted;
}

void UIManager::updateHoveredWidget(bool now)
{
    if(now) {
        refreshHoveredWidget();
        return;
    }
    // Requests made before the event runs share one refresh, so many widgets can appear together
    // at the cost of a single search.
    if(m_hoverUpdateScheduled)
        return;
    m_hoverUpdateScheduled = true;
    g_dispatcher.addEvent("UIManager::updateHoveredWidget", [this] { refreshHoveredWidget(); });
}

void UIManager::refreshHoveredWidget()
{
    if(!m_rootWidget)
        return;
    // Lowered before the callbacks below, so that a hover handler can schedule another refresh.
    m_hoverUpdateScheduled = false;
    UIWidgetPtr hoveredWidget = m_rootWidget->recursiveGetChildByPos(g_window.getMousePosition(), false);
    // A disabled widget on top hides those behind it: nothing is hovered then.
    if(hoveredWidget && hoveredWidget->isDisabled())
        hoveredWidget = nullptr;
    if(hoveredWidget == m_hoveredWidget)
        return;

    const UIWidgetPtr oldHovered = m_hoveredWidget;
    // Stored before the callbacks so that both state updates already see the new widget. The old
    // widget is told first, then the new one.
    m_hoveredWidget = hoveredWidget;
    if(oldHovered) {
        oldHovered->updateState(Fw::HoverState);
        oldHovered->onHoverChange(false);
    }
    if(hoveredWidget) {
        hoveredWidget->updateState(Fw::HoverState);
        hoveredWidget->onHoverChange(true);
    }
}

void UIManager::onWidgetAppear(const UIWidgetPtr& widget)
{
    // A widget that appears away from the mouse cannot change what is hovered.
    if(widget->getRect().contains(g_window.getMousePosition()))
        updateHoveredWidget(false);
}

// Removes the widget from the members that track it, so that later input is not sent to it. With
// debugWidgets on, it is also queued for a check that nothing still holds it.
void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    const UIWidgetPtr parent = widget->getParent();
    const std::string detail = stdext::format("%s (%s)", widget->getId(), parent ? parent->getId() : std::string());
    StatsScopeTimer timer(1, "UIManager::onWidgetDestroy", detail);

    if(m_keyboardReceiver == widget)
        resetKeyboardReceiver();
    if(m_mouseReceiver == widget)
        resetMouseReceiver();
    // The refresh is deferred, so m_hoveredWidget keeps the widget until that event runs.
    if(m_hoveredWidget == widget)
        updateHoveredWidget(false);
    // The slots are emptied directly, without onClick or a state update on a widget that is going
    // away.
    for(UIWidgetPtr& pressed : m_pressedWidgets)
        if(pressed == widget)
            pressed = nullptr;
    // The null point means that no drop is offered; the widget still gets its onDragLeave.
    if(m_draggingWidget == widget)
        updateDraggingWidget(nullptr, Point());

    if(!g_extras.debugWidgets || !m_rootWidget || widget == m_rootWidget)
        return;
    m_destroyedWidgets.push_back(widget);
    // Widgets destroyed while a check is pending join its batch. With the check set for 1000, one
    // destroyed at 400 is examined by the same run.
    if(m_checkEvent && !m_checkEvent->isExecuted())
        return;
    m_checkEvent = g_dispatcher.scheduleEvent("UIManager::onWidgetDestroy", [this] { checkDestroyedWidgets(); }, 1000);
}

void UIManager::checkDestroyedWidgets()
{
    luaInterface.collectGarbage();
    // The list is shared so that copying the event function copies one pointer. Copying the list
    // itself would add a reference to each widget and spoil the count.
    auto widgets = std::make_shared<UIWidgetList>(std::move(m_destroyedWidgets));
    // A moved-from container has no guaranteed content, so it is emptied explicitly.
    m_destroyedWidgets.clear();
    g_dispatcher.scheduleEvent("UIManager::onWidgetDestroy::<lambda_1>::operator ()", [widgets] {
        // Lua frees an object with a finalizer in a later cycle than the one that runs the
        // finalizer, hence a second collection in a separate event.
        luaInterface.collectGarbage();
        for(const UIWidgetPtr& widget : *widgets) {
            const int references = widget->getUseCount();
            // One reference belongs to this list. A count of 3 therefore means two outside
            // holders, and 2 is what gets reported.
            if(references == 1)
                continue;
            const UIWidgetPtr parent = widget->getParent();
            g_logger.warning(stdext::format(
                "widget '%s' (parent: '%s' (%s), source: '%s') destroyed but still have %d reference(s) left",
                widget->getId(), parent ? parent->getId() : std::string(), widget->getParentId(), widget->getSource(),
                references - 1));
        }
        widgets->clear();
    }, 1);
}
