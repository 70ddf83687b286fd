#pragma once

#include <cstring>
#include <string>
#include <string_view>

// The statistics key of a script event, "owner:field", built without
// allocating when it is short. The view lives as long as the key.
class LuaEventKey
{
public:
    LuaEventKey(std::string_view owner, std::string_view field)
    {
        const size_t size = owner.size() + 1 + field.size();
        char* text = m_short;
        if(size > sizeof(m_short)) {
            m_long.resize(size);
            text = m_long.data();
        }
        std::memcpy(text, owner.data(), owner.size());
        text[owner.size()] = ':';
        std::memcpy(text + owner.size() + 1, field.data(), field.size());
        m_view = std::string_view(text, size);
    }
    LuaEventKey(const LuaEventKey&) = delete;
    LuaEventKey& operator=(const LuaEventKey&) = delete;

    std::string_view view() const { return m_view; }

private:
    char m_short[96];
    std::string m_long;
    std::string_view m_view;
};
