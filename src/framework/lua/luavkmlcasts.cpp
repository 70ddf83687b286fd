/*
 * Converts markup trees to Lua tables and back. Pushing walks a node's children: a unique child
 * goes under its tag, the others get array positions, and scalar texts become booleans, numbers or
 * strings. Reading walks a table and builds new nodes, nested tables by recursion and plain values
 * through writeAt and writeIn. Both directions limit the nesting depth and reserve Lua stack at
 * each level; pushing throws at the limit, while reading returns false.
 */
#include "luavaluecasts.h"
#include "luainterface.h"

#include <framework/markup/vkmlnode.h>
#include <framework/stdext/cast.h>

#include <lua.hpp>

#include <charconv>
#include <limits>

namespace {

// Deeper trees are refused: they cannot come from a document and would exhaust the stacks.
constexpr int maxDepth = 200;

lua_State* state() { return luaInterface.getLuaState(); }

// Each level keeps its table on the stack while its children are pushed, so room has to be asked
// for again at every level.
void makeRoom()
{
    if(!lua_checkstack(state(), 8))
        throw LuaException("markup too deeply nested for the Lua stack", -1);
}

// The integer a text-to-long conversion reads, kept to 32 bits ("-" reads 0).
int integerOfDigits(const std::string& text)
{
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Beyond 64 bits from_chars leaves value unchanged, so the sign in the text picks which 32-bit
    // limit to return.
    if(ec == std::errc::result_out_of_range)
        return text.starts_with("-") ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    if(ec != std::errc())
        return 0;
    // 3000000000 fits 64 bits but not an int, and becomes 2147483647.
    if(value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if(value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// Accepts digits with an optional leading minus: "-12" and "007" pass, "+5" and "1.5" don't. A
// lone "-" and the empty text pass too.
bool isIntegerText(const std::string& text)
{
    for(size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if(c == '-' ? i != 0 : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

// The tests go from narrow to wide, ending with plain text. Callers hand over the raw value with
// its quotes, so a quoted 5 fails the integer test.
void pushScalar(const std::string& text)
{
    double number = 0;
    if(text == "true" || text == "false")
        lua_pushboolean(state(), text == "true");
    else if(isIntegerText(text))
        lua_pushinteger(state(), integerOfDigits(text));
    else if(stdext::safe_cast(text, number))
        lua_pushnumber(state(), number);
    else
        lua_pushlstring(state(), text.data(), text.size());
}

void pushChildValue(const VKMLNodePtr& node, int depth);

// Fills the table on top with the children of the node.
void pushChildren(const VKMLNodePtr& node, bool nested, int depth)
{
    int index = 0;
    for(const VKMLNodePtr& child : node->children()) {
        pushChildValue(child, depth + 1);
        // A nested child without content is left out and uses up no index. At the top level it
        // still does: an untagged empty child there leaves a gap in the array.
        if(nested && lua_isnil(state(), -1)) {
            lua_pop(state(), 1);
            continue;
        }
        // A child that isn't unique loses its tag here and is known just by its position.
        if(child->isUnique() && (nested || !child->tag().empty())) {
            lua_pushlstring(state(), child->tag().data(), child->tag().size());
            // The value was pushed first, but lua_rawset wants the key below it, so the tag is
            // slid underneath.
            lua_insert(state(), -2);
            lua_rawset(state(), -3);
        } else {
            lua_rawseti(state(), -2, ++index);
        }
    }
}

void pushChildValue(const VKMLNodePtr& node, int depth)
{
    if(depth > maxDepth)
        throw LuaException("markup too deeply nested to convert", -1);
    makeRoom();
    // A value wins over children: a node having both gives its value alone.
    if(!node->rawValue().empty()) {
        pushScalar(node->rawValue());
        return;
    }
    if(node->children().empty()) {
        lua_pushnil(state());
        return;
    }
    lua_newtable(state());
    pushChildren(node, true, depth);
    // Skipped children can leave the new table empty, and then nil replaces it. lua_next pushes
    // nothing on an empty table; otherwise its key and value are popped and the table stays.
    lua_pushnil(state());
    if(lua_next(state(), -2) == 0) {
        lua_pop(state(), 1);
        lua_pushnil(state());
    } else {
        lua_pop(state(), 2);
    }
}

bool castNode(int index, VKMLNodePtr& node, int depth)
{
    // Assigned before the checks, so a refused value still leaves the caller with a fresh empty
    // node, not its former one.
    node = VKMLNode::create(std::string(), true);
    if(!lua_istable(state(), index))
        return false;
    if(depth > maxDepth || !lua_checkstack(state(), 8))
        return false;
    // The walk pushes keys and values above the table, so an index counted from the top would soon
    // name another slot.
    const int table = index > 0 ? index : lua_gettop(state()) + index + 1;
    lua_pushnil(state());
    while(lua_next(state(), table)) {
        std::string key;
        const int keyType = lua_type(state(), -2);
        // The key is read without being changed in place, as lua_next needs it intact. Number keys
        // become tags as well: entry 1 gets the tag "1".
        if(keyType == LUA_TSTRING || keyType == LUA_TNUMBER)
            luavalue_cast(-2, key);

        if(lua_istable(state(), -1)) {
            VKMLNodePtr child;
            if(!castNode(-1, child, depth + 1)) {
                // Drops the value and its key, so a refusal deep inside unwinds with the stack
                // balanced.
                lua_pop(state(), 2);
                return false;
            }
            // The tag must be set before addChild, which files the child by tag and locks it.
            if(!key.empty())
                child->setTag(key);
            else
                child->setUnique(false);
            node->addChild(child);
        } else {
            std::string value;
            // Booleans need their own branch, since the string cast would turn them into an empty
            // text.
            if(lua_isboolean(state(), -1))
                value = stdext::safe_cast<std::string>(static_cast<bool>(lua_toboolean(state(), -1)));
            else
                luavalue_cast(-1, value);
            if(!key.empty())
                node->writeAt(key, value);
            else
                node->writeIn(value);
        }
        // Pops just the value; the key stays for the next lua_next.
        lua_pop(state(), 1);
    }
    return true;
}

} // namespace

int push_luavalue(const VKMLNodePtr& node)
{
    if(!node) {
        lua_pushnil(state());
        return 1;
    }
    makeRoom();
    lua_newtable(state());
    // The root's own tag and value are not pushed, just its children.
    pushChildren(node, false, 0);
    return 1;
}

bool luavalue_cast(int index, VKMLNodePtr& node)
{
    return castNode(index, node, 0);
}
