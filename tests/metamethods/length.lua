-- "__len": consulted for # on values that are neither strings nor tables, as handler(v, nil);
-- tables and strings never consult it.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local args
local p = newproxy(true)
getmetatable(p).__len = function(a, b) args = {a, b, n = select("#", a, b)}; return 17, 18 end
assert(#p == 17, "userdata length from the handler")
assert(args[1] == p and args[2] == nil and args.n == 2, "handler(v, nil)")

-- Tables use their border even with a "__len" handler; strings their byte count.
local t = setmetatable({1, 2, 3}, {__len = function() return 99 end})
assert(#t == 3, "tables ignore __len")
assert(#"a\0b" == 3, "string length counts NUL bytes")

-- Per-type handlers, and the nil type's handler as a fallback.
debug.setmetatable(0, {__len = function(n) return n * 2 end})
local five = 5
assert(#five == 10, "number handler")
debug.setmetatable(0, nil)
debug.setmetatable(nil, {__len = function(a) return "from nil's metatable: " .. type(a) end})
assert(#true == "from nil's metatable: boolean", "fallback to the nil type's handler")
debug.setmetatable(nil, nil)

-- No handler.
fails("number", function() local n = 5; return #n end, "attempt to get length of local 'n' (a number value)")
fails("userdata without metatable", function() return #newproxy() end, "attempt to get length of a userdata value")
fails("nil global", function() return #undefined_len end, "attempt to get length of global 'undefined_len' (a nil value)")
