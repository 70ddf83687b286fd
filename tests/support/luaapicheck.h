#pragma once

#include <string>

// A Lua chunk that lists what differs between an expected API and the one
// registered: missing names, names of the wrong kind, names a table has
// beyond the expected ones, wrong bases. It takes one table argument of the
// form { globals = {...}, singletons = { g_x = {...} },
// classes = { Name = { base = "Base", methods = {...} } } } and returns ""
// when all agrees. With own = true at the top, names are looked up in the
// table itself (rawget), not through its bases.
inline const char* const luaApiCheckScript = R"(
local expected = ...
local problems = {}
local function problem(text) problems[#problems + 1] = text end
local lookup = expected.own and rawget or function(t, k) return t[k] end
local function checkTable(name, value, functions)
  if type(value) ~= "table" then return problem(name .. " is a " .. type(value)) end
  local wanted = {}
  for _, f in ipairs(functions) do
    wanted[f] = true
    local field = lookup(value, f)
    if type(field) ~= "function" then problem(name .. "." .. f .. " is a " .. type(field)) end
  end
  for key in pairs(value) do
    if not wanted[key] then problem(name .. "." .. tostring(key) .. " is not expected") end
  end
end
for _, f in ipairs(expected.globals or {}) do
  if type(_G[f]) ~= "function" then problem(f .. " is a " .. type(_G[f])) end
end
for name, functions in pairs(expected.singletons or {}) do checkTable(name, _G[name], functions) end
for name, class in pairs(expected.classes or {}) do
  checkTable(name, _G[name], class.methods)
  local mt = getmetatable(_G[name] or {})
  local base = mt and mt.__index
  if base ~= _G[class.base] then problem(name .. " does not derive from " .. class.base) end
  if type(_G[name .. "_mt"]) ~= "table" then problem(name .. "_mt is missing") end
end
if getmetatable(LuaObject) ~= nil then problem("LuaObject has a base") end
return table.concat(problems, "\n")
)";

// Lua code returning the differences for the table held by the named local.
inline std::string luaApiCheckCall(const std::string& expectedLocal)
{
    return "return (function(...) " + std::string(luaApiCheckScript) + " end)(" + expectedLocal + ")";
}
