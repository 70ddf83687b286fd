#pragma once

#include <framework/ui/uimanager.h>
#include <framework/ui/uiwidget.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

// The Lua state and the UI manager are up for every test; each test builds
// its widgets under `root` (a child of the manager's root), destroyed after it.
class UITest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    UIWidgetPtr newWidget(const std::string& id = "");
    // The widget's children, as their ids.
    static std::string childIds(const UIWidgetPtr& widget);
    // Runs the action and gives what it logged.
    static std::string logOf(const std::function<void()>& action);
    // Runs a Lua chunk; gives tostring() of its first result.
    static std::string runLua(const std::string& chunk);
    static void pollEvents();

    UIWidgetPtr root;
};
