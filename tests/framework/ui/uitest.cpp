/*
 * Brings the Lua state and the UI manager up once for the whole test run and gives each test a
 * fresh widget tree. The environment registers the widget classes with Lua before starting the
 * manager and takes everything down in reverse. Around each test, the fixture hangs `root` under
 * the manager's root widget, later destroys it, runs the queued events and checks that the Lua
 * stack is balanced.
 */
#include "uitest.h"

#include <framework/core/eventdispatcher.h>
#include <framework/lua/luainterface.h>
#include <framework/ui/uitextedit.h>

#include <memory>
#include "support/luarun.h"

namespace {

class UIEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        luaInterface.init();
        luabinder::registerClass<UIWidget>()
            .function("create", &UIWidget::create)
            .method("getId", &UIWidget::getId)
            .method("getSource", &UIWidget::getSource)
            .method("getStyleName", &UIWidget::getStyleName)
            .method("destroy", &UIWidget::destroy);
        // UIWidget is named as the base here, so it has to be registered first.
        luabinder::registerClass<UITextEdit, UIWidget>().function("create", &UITextEdit::create);
        g_ui.init();
    }
    void TearDown() override
    {
        g_ui.terminate();
        // Runs what is still queued while the Lua state exists; terminating Lua comes last.
        g_dispatcher.poll();
        luaInterface.terminate();
    }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new UIEnvironment);

} // namespace

void UITest::SetUp()
{
    root = newWidget("testroot");
    g_ui.getRootWidget()->addChild(root);
    g_ui.clearStyles();
}

void UITest::TearDown()
{
    root->destroy();
    root = nullptr;
    pollEvents();
    EXPECT_EQ(luaInterface.stackSize(), 0);
    // Clearing after the check keeps values left by one test from failing the next ones too.
    luaInterface.clearStack();
}

UIWidgetPtr UITest::newWidget(const std::string& id)
{
    UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
    if(!id.empty())
        widget->setId(id);
    return widget;
}

std::string UITest::childIds(const UIWidgetPtr& widget)
{
    std::string ids;
    for(const UIWidgetPtr& child : widget->getChildren())
        ids += (ids.empty() ? "" : " ") + child->getId();
    return ids;
}

std::string UITest::logOf(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

std::string UITest::runLua(const std::string& chunk)
{
    return runLuaChunk(chunk);
}

void UITest::pollEvents()
{
    g_dispatcher.poll();
}
