#pragma once

#include <framework/net/proxy.h>
#include <framework/net/proxyio.h>

#include <gtest/gtest.h>

// A proxy link on its own proxy I/O thread, terminated and joined after the test.
class ProxyLinkFixture : public testing::Test
{
protected:
    void SetUp() override { io.start(); }
    void TearDown() override
    {
        if(proxy)
            proxy->terminate();
        io.stop();
    }

    ProxyIo io;
    ProxyPtr proxy;
};
