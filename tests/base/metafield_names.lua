-- tostring, getmetatable and setmetatable read "__tostring" and "__metatable" from a metatable
-- raw, by name. The fields are found whatever way their key was made (a literal, or a string
-- built while the program runs), an absent field falls back to the default behaviour, and the
-- metatable's own metatable (an "__index" on it) is never consulted.
local check = dofile("../fixtures/check.lua")

local function built(...) return table.concat({...}) end  -- a key made at run time

local function says(text) return function() return text end end

check.rows("__tostring", {
  {"literal key", {__tostring = says("lit")}, "lit"},
  {"built key", {[built("__to", "string")] = says("built")}, "built"},
  {"field set later", nil, "later"},
}, function(case)
  local mt = case[2] or {}
  local t = setmetatable({}, mt)
  if case[2] == nil then mt[built("__tos", "tring")] = says(case[3]) end
  assert(tostring(t) == case[3], case[1] .. ": " .. tostring(t))
end)

-- Not raw fields: only the metatable's own metatable holds them.
local inherited = setmetatable({}, {__index = {__tostring = says("inherited"), __metatable = "inherited"}})
local plain = setmetatable({}, inherited)
assert(tostring(plain):find("^table: ") ~= nil, "a __tostring behind __index is not used: " .. tostring(plain))
assert(getmetatable(plain) == inherited, "a __metatable behind __index is not used")
assert(tostring(setmetatable({}, {})):find("^table: ") ~= nil, "an empty metatable")

-- __metatable, literal and built.
for _, mt in ipairs({{__metatable = "locked"}, {[built("__meta", "table")] = "locked"}}) do
  local guarded = setmetatable({}, mt)
  assert(getmetatable(guarded) == "locked", "getmetatable returns the __metatable field")
  check.fails("protected", function() setmetatable(guarded, {}) end, "cannot change a protected metatable")
end

-- The string metatable: a __tostring added to it applies to every string, and goes away again.
local string_mt = getmetatable("")
string_mt[built("__tostr", "ing")] = function(s) return "<" .. s .. ">" end
local wrapped = tostring("x")
string_mt.__tostring = nil
assert(wrapped == "<x>", "a __tostring of the string metatable: " .. tostring(wrapped))
assert(tostring("x") == "x", "the string metatable without __tostring")
