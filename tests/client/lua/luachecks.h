#pragma once

// Lua helpers for chunks that check many cases: expect(name, got, want),
// fails(name, f, text) and keys(t) (the sorted keys, comma-separated) collect
// the cases that went wrong in `problems`.
inline const char* const luaCheckHelpers = R"(
local problems = {}
local function expect(name, got, want)
  if got ~= want then problems[#problems + 1] = name .. ": " .. tostring(got) .. " ~= " .. tostring(want) end
end
local function fails(name, f, text)
  local ok, err = pcall(f)
  if ok or not tostring(err):find(text, 1, true) then
    problems[#problems + 1] = name .. ": " .. tostring(err)
  end
end
local function keys(t) local n = {} for k in pairs(t) do n[#n + 1] = tostring(k) end table.sort(n) return table.concat(n, ",") end
)";
