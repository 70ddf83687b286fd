#include "uimanager.h"
#include "uistylescript.h"
#include "uiwidget.h"
#include "uiluafield.h"

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/stats.h>
#include <framework/lua/luainterface.h>
#include <framework/markup/vkmldocument.h>
#include <framework/markup/vkmlexception.h>
#include <framework/platform/x11window.h>
#include <framework/stdext/format.h>
#include <framework/stdext/string.h>

#include <sstream>

UIManager g_ui;

void UIManager::init()
{
    m_rootWidget = stdext::make_shared_object<UIWidget>();
    m_rootWidget->setId("root");
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
    g_stats.setWidgetRootSource([]() -> StatsWidget* { return g_ui.getRootWidget().get(); });
}

void UIManager::terminate()
{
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
    m_destroyedWidgets.clear();
    m_checkEvent = nullptr;
}

bool UIManager::importStyle(const std::string& fileName)
{
    const std::string file = g_resources.guessFilePath(fileName, "vkui");
    return importStyles(file, [&] { return VKMLDocument::parse(file); });
}

bool UIManager::importStyleFromString(const std::string& data)
{
    const std::string source = currentScriptDirectory();
    return importStyles(source, [&] { return VKMLDocument::parse(data, source); });
}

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

void UIManager::importStyleFromVKML(const VKMLNodePtr& styleNode)
{
    std::vector<std::string> split = stdext::split(styleNode->tag(), "<");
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
    return "";
}

UIWidgetPtr UIManager::loadUI(const std::string& fileName, const UIWidgetPtr& parent)
{
    const std::string file = g_resources.guessFilePath(fileName, "vkui");
    try {
        return loadUIFromDocument(VKMLDocument::parse(file), parent);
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

UIWidgetPtr UIManager::loadUIFromDocument(const VKMLNodePtr& doc, const UIWidgetPtr& parent)
{
    UIWidgetPtr widget;
    for(const VKMLNodePtr& node : doc->children()) {
        if(node->tag().find('<') != std::string::npos) {
            importStyleFromVKML(node);
            continue;
        }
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
        return createWidgetFromVKML(VKMLNode::create(styleName), parent);
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("failed to create widget from style '%s': %s", styleName, e.what()));
        return nullptr;
    }
}

UIWidgetPtr UIManager::createWidgetFromVKML(const VKMLNodePtr& widgetNode, const UIWidgetPtr& parent)
{
    const VKMLNodePtr originalStyle = getStyle(widgetNode->tag());
    if(!originalStyle)
        throw stdext::exception(stdext::format("'%s' is not a defined style", widgetNode->tag()));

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
    if(button < 0 || button >= static_cast<int>(m_pressedWidgets.size()))
        return nullptr;
    return m_pressedWidgets[button];
}

void UIManager::updateHoveredWidget(bool now)
{
    if(now)
        return;
    if(m_hoverUpdateScheduled)
        return;
    m_hoverUpdateScheduled = true;
    g_dispatcher.addEvent("UIManager::updateHoveredWidget", [this] {
        m_hoverUpdateScheduled = false;
        updateHoveredWidget(true);
    });
}

void UIManager::onWidgetAppear(const UIWidgetPtr& widget)
{
    if(widget->getRect().contains(g_window.getMousePosition()))
        updateHoveredWidget(false);
}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    if(m_mouseReceiver == widget)
        resetMouseReceiver();
    if(m_keyboardReceiver == widget)
        resetKeyboardReceiver();
    if(m_draggingWidget == widget)
        m_draggingWidget = nullptr;
    if(m_hoveredWidget == widget)
        m_hoveredWidget = nullptr;
    for(UIWidgetPtr& pressed : m_pressedWidgets)
        if(pressed == widget)
            pressed = nullptr;
}
