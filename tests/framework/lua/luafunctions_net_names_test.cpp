/*
 * Checks the shader, network, message, proxy and HTTP script names against a hand-written table,
 * then creates a few of these objects from Lua to see that they arrive as the right class and keep
 * their values.
 */
#include "luatest.h"
#include "support/luaapicheck.h"

namespace {

// Every name of the shader, network, message, relay-proxy and HTTP script API.
const char* const expectedNetApi = R"(
return {
  singletons = {
    g_proxy = { "addProxy", "removeProxy", "clear", "setMaxActiveProxies", "getProxies", "getProxiesDebugInfo",
                "getPing" },
    g_http = { "verifiedTranslationHttps", "get", "post", "download", "ws", "wsSend", "wsClose", "cancel",
               "setUserAgent" },
  },
  classes = {
    ShaderProgram = { base = "LuaObject", methods = {} },
    PainterShaderProgram = { base = "LuaObject", methods = { "addMultiTexture" } },
    Server = { base = "LuaObject", methods = { "create", "close", "isOpen", "acceptNext" } },
    Connection = { base = "LuaObject", methods = { "getIp", "getTimeout", "setTimeout" } },
    Protocol = { base = "LuaObject", methods = { "create", "connect", "disconnect", "isConnected", "isConnecting",
                 "getConnection", "setConnection", "send", "recv", "setXteaKey", "getXteaKey", "generateXteaKey",
                 "enableXteaEncryption", "enableChecksum", "enableBigPackets" } },
    InputMessage = { base = "LuaObject", methods = { "create", "setBuffer", "getBuffer", "skipBytes", "getU8",
                     "getU16", "getU32", "getU64", "getString", "peekU8", "peekU16", "peekU32", "peekU64",
                     "decryptRsa", "getReadSize", "getUnreadSize", "getMessageSize", "eof" } },
    OutputMessage = { base = "LuaObject", methods = { "create", "setBuffer", "getBuffer", "reset", "addU8", "addU16",
                      "addU32", "addU64", "addString", "addPaddingBytes", "encryptRsa", "getMessageSize",
                      "setMessageSize", "getWritePos", "setWritePos" } },
  },
}
)";

} // namespace

// ShaderProgram has an empty method list but keeps its row, so that its base is still stated.
TEST_F(LuaTest, NetApiNamesAndClassBases)
{
    // The expected table and the check must share one chunk, because the table is held in a Lua
    // local.
    EXPECT_EQ(run("local expected = (function() " + std::string(expectedNetApi) + " end)()\n" +
                  luaApiCheckCall("expected")),
              "");
}

// No connection is opened here: the objects are looked at just as their factories return them.
TEST_F(LuaTest, NetFactoriesGiveObjectsOfTheirClass)
{
    // The class name is asked of the object itself, so a factory that returned another class would
    // show up in the text.
    EXPECT_EQ(run("return Protocol.create():getClassName() .. ' ' .. InputMessage.create():getClassName() .. ' ' .."
                  " OutputMessage.create():getClassName()"),
              "Protocol InputMessage OutputMessage");
    EXPECT_EQ(run("return tostring(g_http.verifiedTranslationHttps(1, 'x'))"), "true");
    // The third key word has its top bit set and must come back as 4294967295; read as a signed
    // 32-bit number it would be -1. A new protocol is not connected and has no connection object,
    // which Lua sees as nil.
    EXPECT_EQ(run("local p = Protocol.create() p:setXteaKey(1, 2, 0xFFFFFFFF, 4) "
                  "return table.concat(p:getXteaKey(), ',') .. ' ' .. tostring(p:isConnected()) .. ' ' .. "
                  "tostring(p:getConnection())"),
              "1,2,4294967295,4 false nil");
}
