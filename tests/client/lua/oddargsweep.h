#pragma once

// A Lua chunk that calls every own function of a list of owners with odd
// arguments: first with none, then with each odd value in every argument
// position at once (after the owner's object, when it has one). It takes
// { { name = "Creature", object = obj, skip = { name = "reason" } }, ... },
// where name is a global table (a class or a singleton), and returns the
// number of calls made. A call may fail as a Lua error; what must not happen
// is a crash, a sanitizer report, a fatal log or an unbalanced stack.
inline const char* const oddArgumentSweepScript = R"(
local owners = ...
local big = string.rep("x", 65536)
local unrelated = Spawn.create()
local odd = { nil, false, -1, 0, 2^31, 2^32 + 1, 2^53 + 1, -2^63, 0/0, 1/0, "", big, {},
              {x = -2^31, y = 2^31 - 1, z = 2^15}, {x = 65535, y = 65535, z = 255}, unrelated }
local oddCount = 16
local calls = 0
for _, owner in ipairs(owners) do
  local tables = { _G[owner.name] }
  if owner.object and owner.luaObject then tables[2] = LuaObject end
  for _, t in ipairs(tables) do
    for name, f in pairs(t) do
      if type(f) == "function" and not (owner.skip or {})[name] then
        -- A widget holds its layout and the layout its widget: destroy the ones made here.
        local function release(ok, made)
          if ok and type(made) == "userdata" and made ~= owner.object and made.destroy then pcall(made.destroy, made) end
        end
        local function call(...)
          calls = calls + 1
          if owner.object then return release(pcall(f, owner.object, ...)) end
          return release(pcall(f, ...))
        end
        call()
        for i = 1, oddCount do
          local v = odd[i]
          call(v, v, v, v, v, v, v, v, v, v)
        end
      end
    end
  end
end
return calls
)";
