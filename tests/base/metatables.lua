-- getmetatable, setmetatable and the raw access functions.
local check = dofile("../fixtures/check.lua")
local has = check.has
local errorOf = check.errorOf

local t, mt = {}, {}
assert(setmetatable(t, mt) == t, "setmetatable returns the table")
assert(getmetatable(t) == mt, "getmetatable")
assert(getmetatable({}) == nil, "no metatable")
assert(getmetatable(1) == nil, "numbers have none")
assert(getmetatable("s") == nil or type(getmetatable("s")) == "table", "strings")
setmetatable(t, nil)
assert(getmetatable(t) == nil, "nil removes the metatable")

-- __metatable hides and protects the metatable.
local guarded = setmetatable({}, {__metatable = "locked"})
assert(getmetatable(guarded) == "locked", "__metatable is returned instead")
has("protected", errorOf(function() setmetatable(guarded, {}) end), "cannot change a protected metatable")
has("protected nil", errorOf(function() setmetatable(guarded, nil) end), "cannot change a protected metatable")
local falsy = setmetatable({}, {__metatable = false})
assert(getmetatable(falsy) == false, "a false __metatable is returned too")
has("false protects", errorOf(function() setmetatable(falsy, {}) end), "cannot change a protected metatable")

has("setmetatable({}, 1)", errorOf(function() setmetatable({}, 1) end), "bad argument #2 to 'setmetatable' (nil or table expected)")
has("setmetatable(1, {})", errorOf(function() setmetatable(1, {}) end), "bad argument #1 to 'setmetatable' (table expected, got number)")
has("setmetatable({})", errorOf(function() setmetatable({}) end), "bad argument #2 to 'setmetatable' (nil or table expected)")
has("getmetatable()", errorOf(function() getmetatable() end), "bad argument #1 to 'getmetatable' (value expected)")

-- Raw access ignores metamethods.
local logged = {}
local proxy = setmetatable({}, {
  __index = function(_, k) return "meta " .. k end,
  __newindex = function(_, k) logged[#logged + 1] = k end,
  __eq = function() return true end,
})
assert(proxy.x == "meta x", "__index applies")
assert(rawget(proxy, "x") == nil, "rawget ignores __index")
assert(rawset(proxy, "x", 1) == proxy, "rawset returns the table")
assert(rawget(proxy, "x") == 1 and #logged == 0, "rawset ignores __newindex")
proxy.y = 2
assert(#logged == 1 and rawget(proxy, "y") == nil, "__newindex applies")
local other = setmetatable({}, getmetatable(proxy))
assert(proxy == other, "__eq applies")
assert(not rawequal(proxy, other), "rawequal ignores __eq")
assert(rawequal(proxy, proxy) and rawequal("a", "a") and rawequal(1, 1.0), "rawequal of equal values")
assert(not rawequal(1, "1"), "rawequal does not convert")
assert(rawget(proxy, "extra", "ignored") == nil, "rawget cuts extra arguments")

has("rawequal(1)", errorOf(function() rawequal(1) end), "bad argument #2 to 'rawequal' (value expected)")
has("rawget(1, 2)", errorOf(function() rawget(1, 2) end), "bad argument #1 to 'rawget' (table expected, got number)")
has("rawget({})", errorOf(function() rawget({}) end), "bad argument #2 to 'rawget' (value expected)")
has("rawset({}, 1)", errorOf(function() rawset({}, 1) end), "bad argument #3 to 'rawset' (value expected)")
has("rawset with a nil key", errorOf(function() rawset({}, nil, 1) end), "index is nil")

-- type
local kinds = {
  {nil, "nil"}, {true, "boolean"}, {1, "number"}, {"", "string"}, {{}, "table"},
  {print, "function"}, {function() end, "function"}, {coroutine.create(function() end), "thread"},
  {newproxy(), "userdata"},
}
check.rows("kinds", kinds, function(k, i)
  assert(type(k[1]) == k[2], "type case " .. i .. ": " .. type(k[1]))
end)
has("type()", errorOf(function() type() end), "bad argument #1 to 'type' (value expected)")

-- tostring
assert(tostring(10) == "10" and tostring(1.5) == "1.5" and tostring(-2) == "-2", "numbers")
assert(tostring(1e15) == "1e+15" and tostring(2^53) == "9.007199254741e+15", "%.14g format")
assert(tostring(nil) == "nil" and tostring(true) == "true" and tostring(false) == "false", "nil and booleans")
assert(tostring("s") == "s", "strings unchanged")
local tt = {}
assert(tostring(tt):match("^table: ") and tostring(tt) == tostring(tt), "table address")
assert(tostring(print):match("^function: "), "function address")
assert(tostring(coroutine.create(function() end)):match("^thread: "), "thread address")
assert(tostring(newproxy()):match("^userdata: "), "userdata address")
assert(tostring({}) ~= tostring({}), "distinct tables have distinct texts")
local odd = setmetatable({}, {__tostring = function() return 42 end})
assert(tostring(odd) == 42, "__tostring result is returned whatever its type")
has("tostring()", errorOf(function() tostring() end), "bad argument #1 to 'tostring' (value expected)")
