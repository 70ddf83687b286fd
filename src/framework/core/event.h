#pragma once

#include <framework/lua/luaobject.h>

#include <atomic>
#include <functional>
#include <string>

// A named callback queued on a dispatcher and run later by the thread that polls it.
class Event : public LuaObject
{
public:
    Event(std::string name, std::function<void()> callback);
    ~Event() override = default;

    virtual void execute();
    void cancel();

    bool isCanceled() const { return m_canceled.load(std::memory_order_relaxed); }
    bool isExecuted() const { return m_executed.load(std::memory_order_relaxed); }
    const std::string& getName() const { return m_name; }

protected:
    std::string m_name;
    std::function<void()> m_callback;
    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_executed{false};
};

using EventPtr = stdext::shared_object_ptr<Event>;
