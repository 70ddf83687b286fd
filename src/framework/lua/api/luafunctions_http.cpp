/*
 * Registers the proxy manager and the HTTP client as two script tables, each bound to its global
 * C++ object. Nothing is connected or requested here; that waits until a script calls one of the
 * bound functions.
 */
#include "luafunctions.h"

#include <framework/lua/luabinder.h>

#include <framework/net/http.h>
#include <framework/net/proxymanager.h>

void registerProxyAndHttpLuaFunctions()
{
    luabinder::registerSingleton("g_proxy", &g_proxy)
        .method("addProxy", &ProxyManager::addProxy)
        .method("removeProxy", &ProxyManager::removeProxy)
        .method("clear", &ProxyManager::clear)
        .method("setMaxActiveProxies", &ProxyManager::setMaxActiveProxies)
        .method("getProxies", &ProxyManager::getProxies)
        .method("getProxiesDebugInfo", &ProxyManager::getProxiesDebugInfo)
        .method("getPing", &ProxyManager::getPing);

    // The first entry is a plain function that takes no arguments and reaches g_http itself; the
    // others are member functions run on the object passed to registerSingleton.
    luabinder::registerSingleton("g_http", &g_http)
        .function("verifiedTranslationHttps", [] { return g_http.verifiedTranslationHttps(); })
        .method("get", &Http::get)
        .method("post", &Http::post)
        .method("download", &Http::download)
        .method("ws", &Http::ws)
        .method("wsSend", &Http::wsSend)
        .method("wsClose", &Http::wsClose)
        .method("cancel", &Http::cancel)
        .method("setUserAgent", &Http::setUserAgent);
}
