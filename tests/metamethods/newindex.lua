-- "__newindex" for assignments to absent or nil fields, "__usedindex" for fields that hold a
-- value, both together, table handlers, the 100-step limit, and raw sets that bypass them.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

-- "__usedindex" alone: x absent and no "__newindex" → stored raw; then existing → handler.
local log = {}
local t = setmetatable({}, {__usedindex = function(self, k, v) log[#log + 1] = {self, k, v} end})
t.x = 1
assert(rawget(t, "x") == 1 and #log == 0, "first assignment stored raw")
t.x = 2
assert(#log == 1 and log[1][1] == t and log[1][2] == "x" and log[1][3] == 2, "handler called with (t, k, v)")
assert(t.x == 1, "value unchanged")
t.x = nil
assert(#log == 2 and log[2][3] == nil and t.x == 1, "assigning nil to a used field also calls the handler")

-- Both handlers: absent or nil fields → "__newindex", non-nil fields → "__usedindex".
local events = {}
local both = setmetatable({used = "v"}, {
  __newindex = function(self, k, v) events[#events + 1] = "new " .. k; rawset(self, k, v) end,
  __usedindex = function(self, k, v) events[#events + 1] = "used " .. k end,
})
both.fresh = 1     -- absent → new (the handler stores it raw)
both.fresh = 2     -- now non-nil → used
both.used = 3      -- non-nil → used
rawset(both, "gone", 1); rawset(both, "gone", nil)
both.gone = 4      -- present key with a nil value → new
assert(table.concat(events, ",") == "new fresh,used fresh,used used,new gone", table.concat(events, ","))
assert(both.fresh == 1 and both.used == "v" and both.gone == 4, "values after both handlers")

-- "__usedindex" set to another table: the assignment repeats on it, with its own rules.
local u = setmetatable({}, {__newindex = function(self, k, v) rawset(self, k, v * 10) end})
local w = setmetatable({x = 1}, {__usedindex = u})
w.x = 5
assert(rawget(w, "x") == 1 and rawget(u, "x") == 50, "used index to a table with its own rules")
w.y = 7
assert(rawget(w, "y") == 7, "absent key in w is stored raw (no __newindex)")

-- "__newindex" to a table, chained.
local sink2 = {}
local sink1 = setmetatable({}, {__newindex = sink2})
local front = setmetatable({}, {__newindex = sink1})
front.a = 1
assert(rawget(front, "a") == nil and rawget(sink1, "a") == nil and sink2.a == 1, "newindex chain")
-- The absent key was created in front with a nil value: later reads still see nil.
assert(front.a == nil and next(front) == nil, "front stays empty for next")

-- The 100-step limit.
local chain = {}
for n = 1, 101 do chain[n] = {} end
for n = 1, 100 do setmetatable(chain[n], {__newindex = chain[n + 1]}) end
chain[2].v = "in 101st"          -- the 100th table visited from chain[2] stores it
assert(rawget(chain[101], "v") == "in 101st", "stored by the 100th step")
fails("101st table", function() chain[1].w = 1 end, "loop in settable")

-- Raw sets and table constructors consult neither handler.
local guarded = setmetatable({}, {__newindex = function() error("must not be called") end,
                                  __usedindex = function() error("must not be called") end})
rawset(guarded, "a", 1)
rawset(guarded, "a", 2)
assert(guarded.a == 2, "rawset bypasses both")
local listed = {1, 2, 3}
assert(#listed == 3, "constructor list")

-- Globals go through the environment's handlers.
local stored = {}
local env = setmetatable({}, {__newindex = function(_, k, v) stored[k] = v end})
local function writer() some_global = 99 end
setfenv(writer, env)
writer()
assert(stored.some_global == 99 and rawget(env, "some_global") == nil, "SETGLOBAL with a handler")

-- Integer keys and the array part use the same rules.
local arr_log = {}
local arr = setmetatable({10, 20}, {__usedindex = function(_, k, v) arr_log[#arr_log + 1] = k end,
                                    __newindex = function(s, k, v) arr_log[#arr_log + 1] = -k; rawset(s, k, v) end})
arr[1] = 11
arr[3] = 30
assert(table.concat(arr_log, ",") == "1,-3" and arr[1] == 10 and arr[3] == 30, "integer keys: " .. table.concat(arr_log, ","))

-- Assignment errors: non-tables without a handler, nil and NaN keys.
fails("assign into a number", function() local n = 1; n.x = 2 end, "attempt to index local 'n' (a number value)")
fails("nil key", function() local q = {}; q[nil] = 1 end, "table index is nil")
fails("NaN key", function() local q = {}; q[0 / 0] = 1 end, "table index is NaN")
fails("nil key with a handler", function() local q = setmetatable({}, {__newindex = function() end}); q[nil] = 1 end, "table index is nil")
-- Userdata without a metatable.
fails("assign into userdata", function() local p = newproxy(); p.x = 1 end, "attempt to index local 'p' (a userdata value)")
local p = newproxy(true)
local pstore = {}
getmetatable(p).__newindex = pstore
p.k = "v"
assert(pstore.k == "v", "userdata __newindex to a table")

-- Adding "__newindex" after an assignment cached its absence.
local mt = {}
local late = setmetatable({}, mt)
late.a = 1
local seen
mt.__newindex = function(_, k) seen = k end
late.b = 2
assert(seen == "b" and rawget(late, "b") == nil, "cache cleared when the handler is added")

-- The same for "__usedindex": an update that cached its absence, then the handler appears.
local umt = {}
local upd = setmetatable({v = 1}, umt)
upd.v = 2
local updated
umt.__usedindex = function(_, k, v) updated = v end
upd.v = 3
assert(updated == 3 and rawget(upd, "v") == 2, "usedindex cache cleared when the handler is added")

-- "__usedindex" applies only to tables: a userdata needs "__newindex".
local pu = newproxy(true)
getmetatable(pu).__usedindex = function() error("must not be called") end
fails("userdata ignores __usedindex", function() pu.x = 1 end, "attempt to index upvalue 'pu' (a userdata value)")
getmetatable(pu).__newindex = function(u, k, v) rawset(pstore, k, v .. "!") end
pu.y = "w"
assert(pstore.y == "w!", "userdata __newindex function")

-- Regression: the assignment chain once kept a pointer to the handler's slot inside the
-- metatable while the next step's raw set rehashed that same table (a metatable that is its own
-- "__newindex"), then passed the freed slot to the function handler above it.
local above_log
local self_mt = setmetatable({}, {__newindex = function(s, k, v) above_log = {s, k, v} end})
rawset(self_mt, "__newindex", self_mt)
local through = setmetatable({}, self_mt)
for n = 1, 20 do
  through["key" .. n] = n  -- each new key grows self_mt's hash part in turn
  assert(above_log[1] == self_mt and above_log[2] == "key" .. n and above_log[3] == n, "handler arguments after a rehash, key " .. n)
end
