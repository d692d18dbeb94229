-- "__eq": consulted only for two distinct tables or two full userdata; the handlers of both
-- metatables must be the same; the result is taken as a truth value.

local calls = 0
local function eq(a, b) calls = calls + 1; return a.id == b.id end
local mt = {__eq = eq}
local a, b, c = setmetatable({id = 1}, mt), setmetatable({id = 1}, mt), setmetatable({id = 2}, mt)

assert(a == b and calls == 1, "same metatable: handler decides equal")
assert(a ~= c and calls == 2, "handler decides unequal")
assert(a == a and calls == 2, "identical objects never call the handler")
assert(not (5 == a) and 5 ~= a and calls == 2, "different types never call the handler")
assert(a ~= "x" and calls == 2, "table and string")

-- Different metatables with the same handler function: called.
local other_mt = {__eq = eq}
local d = setmetatable({id = 1}, other_mt)
assert(a == d and calls == 3, "same handler in two metatables")

-- Different handlers, or a handler on one side only: unequal, not called.
local e = setmetatable({id = 1}, {__eq = function() calls = calls + 100; return true end})
assert(a ~= e and calls == 3, "different handlers")
local plain = {id = 1}
assert(a ~= plain and plain ~= a and calls == 3, "handler on one side only")

-- The result is a truth value: any non-false, non-nil value counts as true.
local truthy = {__eq = function() return 0 end}
local falsy = {__eq = function() return nil end}
assert(setmetatable({}, truthy) == setmetatable({}, truthy), "0 is true")
assert(setmetatable({}, falsy) ~= setmetatable({}, falsy), "nil is false")

-- Full userdata follow the same rules.
local p1 = newproxy(true)
local p2 = newproxy(p1)  -- shares p1's metatable
local ud_calls = 0
getmetatable(p1).__eq = function(x, y) ud_calls = ud_calls + 1; return true end
assert(p1 == p2 and ud_calls == 1, "userdata with a shared metatable")
assert(p1 == p1 and ud_calls == 1, "identical userdata")

-- rawequal ignores the handler.
assert(not rawequal(a, b), "rawequal")

-- The absence cache: __eq added after a comparison found none.
local late_mt = {}
local x, y = setmetatable({}, late_mt), setmetatable({}, late_mt)
assert(x ~= y, "no handler yet")
late_mt.__eq = function() return true end
assert(x == y, "handler added later is seen")

-- Errors in the handler propagate.
local bad = {__eq = function() error("eq failed", 0) end}
local ok, err = pcall(function() return setmetatable({}, bad) == setmetatable({}, bad) end)
assert(not ok and err == "eq failed", "handler error")
