-- "__index": function and table handlers, chains, the 100-step limit, handlers by type, the
-- absence cache seeing a handler added later, and rawget bypassing all of it.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

-- Function handler: called with (t, k) only for absent keys; its first result is the value.
local calls = {}
local t = setmetatable({present = 1}, {__index = function(self, k)
  calls[#calls + 1] = {self, k}
  return k .. "!", "ignored"
end})
assert(t.present == 1 and #calls == 0, "present key does not call the handler")
assert(t.missing == "missing!", "handler result")
assert(calls[1][1] == t and calls[1][2] == "missing", "handler arguments")
assert(select("#", t.other) == 1, "one result only")
assert(rawget(t, "missing") == nil, "rawget ignores the handler")
t.present = nil
assert(t.present == "present!", "a key set to nil is absent")

-- Table handler: the indexing repeats on the handler, with its own metatable.
local base = {a = "base a"}
local mid = setmetatable({b = "mid b"}, {__index = base})
local top = setmetatable({}, {__index = mid})
assert(top.a == "base a" and top.b == "mid b" and top.c == nil, "table chain")
assert(top[1] == nil, "missing integer key through the chain")

-- The chain limit: 100 tables chained through "__index"; a key in the 100th is found (99
-- handler steps), one step further is "loop in gettable".
local chain = {}
for n = 1, 101 do chain[n] = {} end
for n = 1, 100 do setmetatable(chain[n], {__index = chain[n + 1]}) end
chain[100].here = "found"
assert(chain[1].here == "found", "key held by the 100th table")
chain[101].deeper = "too far"
fails("101st table", function() return chain[1].deeper end, "loop in gettable")
fails("absent key past the limit", function() return chain[1].nowhere end, "loop in gettable")
assert(chain[2].deeper == "too far", "reachable in 100 steps from the 2nd")
-- A cycle of handlers ends the same way.
local ca, cb = {}, {}
setmetatable(ca, {__index = cb}); setmetatable(cb, {__index = ca})
fails("cycle", function() return ca.x end, "loop in gettable")

-- Absence cache: a lookup that found no "__index" is cached in the metatable; adding the
-- handler by ordinary assignment clears the cache.
local mt = {}
local obj = setmetatable({}, mt)
assert(obj.k == nil and obj.k == nil, "no handler yet")
mt.__index = function(_, k) return "now " .. k end
assert(obj.k == "now k", "cache cleared by the assignment")
mt.__index = nil
assert(obj.k == nil, "handler removed again")
rawset(mt, "__index", {k = "raw"})
assert(obj.k == "raw", "rawset clears the cache too")

-- Globals go through the environment's "__index".
local env = setmetatable({}, {__index = function(_, name) return "global " .. name end})
local function reader() return some_name end
setfenv(reader, env)
assert(reader() == "global some_name", "GETGLOBAL with a handler")

-- Indexing non-tables: strings use the string library, others have no handler.
local s = "abc"
assert(s.len == string.len and s:upper() == "ABC", "string methods")
fails("index a number", function() local n = 5; return n.x end, "attempt to index local 'n' (a number value)")
fails("index nil global", function() return undefined_thing.x end, "attempt to index global 'undefined_thing' (a nil value)")
fails("index nil field", function() local q = {}; return q.a.b end, "attempt to index field 'a' (a nil value)")
-- Per-type handler set with debug.setmetatable.
debug.setmetatable(0, {__index = function(n, k) return n * k end})
local six = 2
assert(six[3] == 6, "number handler")
debug.setmetatable(0, nil)
fails("number handler removed", function() return six[3] end, "attempt to index upvalue 'six' (a number value)")

-- A handler that is neither a function nor a table is indexed itself.
local via_string = setmetatable({}, {__index = "xyz"})
assert(via_string.len == string.len, "string as __index")

-- Errors in the handler propagate.
local boom = setmetatable({}, {__index = function() error("boom", 0) end})
fails("handler error", function() return boom.x end, "boom")

-- The method call form uses "__index" too.
local Class = {}
Class.__index = Class
function Class.new(v) return setmetatable({v = v}, Class) end
function Class:get() return self.v end
assert(Class.new(42):get() == 42, "method through __index")

-- Userdata: "__index" by object, as a function and as a table.
local ud = newproxy(true)
getmetatable(ud).__index = function(u, k) return u == ud and k .. "?" end
assert(ud.z == "z?", "userdata __index function")
getmetatable(ud).__index = {w = "from table"}
assert(ud.w == "from table" and ud.other == nil, "userdata __index table")
