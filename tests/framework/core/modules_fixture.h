#pragma once

#include "physfs_fixture.h"

#include <gmock/gmock.h>

#include <framework/core/modulemanager.h>

#include <string>
#include <vector>

// A fresh Lua state and file tree per test; descriptors are written under the
// mounted root. Scripts append to the global table `events`.
class ModulesTest : public testfs::PhysFsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file at a path of the virtual tree, such as "/modules/a/a.vkmod".
    void write(const std::string& path, const std::string& text);
    // A descriptor in "/modules/<name>/<name>.vkmod" whose "Module" node holds `keys`
    // (lines of two-space indented text).
    void writeModule(const std::string& name, const std::string& keys);
    ModulePtr discover(const std::string& name);

    // Runs a chunk and gives tostring() of its result, or "error: " and the message.
    std::string eval(const std::string& chunk);
    std::string events() { return eval("return table.concat(events, ' ')"); }
    void clearEvents() { eval("events = {}"); }

    static std::vector<std::string> namesOf(const std::deque<ModulePtr>& modules);

    std::filesystem::path m_data;
};

// The standard output written while `action` runs.
template<class F>
std::string logged(F action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}
