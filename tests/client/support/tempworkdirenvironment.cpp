// Linked into a test program, runs all of it in a fresh temporary working
// directory: what the client writes beside itself ("packet.log") stays there.
#include "client/support/tempworkdir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TempWorkDirEnvironment : public testing::Environment
{
public:
    void SetUp() override { m_dir = std::make_unique<TempWorkDir>(); }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<TempWorkDir> m_dir;
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new TempWorkDirEnvironment);

} // namespace
