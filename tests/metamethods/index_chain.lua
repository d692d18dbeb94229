-- Indexing through chains of "__index" tables (class hierarchies): the value found at any
-- depth, absence at the end of a chain, a function handler further down the chain receiving
-- the table it belongs to, handlers that are neither, chains longer than the fast path follows,
-- loops, and metatables changed between lookups.

local check = dofile("../fixtures/check.lua")
local pack, same = check.pack, check.same

local function class(parent)
  local c = {}
  c.__index = c
  if parent then setmetatable(c, {__index = parent}) end
  return c
end

local Base = class()
function Base:name() return "base" end
function Base:kind() return "base kind" end
Base[1] = "first"
local Mid = class(Base)
function Mid:name() return "mid" end
local Leaf = class(Mid)
local obj = setmetatable({own = 1}, Leaf)

local cases = {
  {"own field", function() return obj.own end, 1},
  {"method one level up", function() return obj:name() end, "mid"},
  {"method three levels up", function() return obj:kind() end, "base kind"},
  {"integer key at the root", function() return obj[1] end, "first"},
  {"absent everywhere", function() return obj.missing end, nil},
  {"absent integer key", function() return obj[2] end, nil},
}
check.rows("cases", cases, function(c) same(c[1], pack(c[2]()), pack(c[3])) end)
assert(rawget(obj, "name") == nil, "rawget sees only the object")

-- A function handler down the chain is called with the table it is the handler of.
local seen = {}
local Dyn = setmetatable({}, {__index = function(t, k) seen[#seen + 1] = t; return "dyn " .. k end})
local Outer = class(Dyn)
local o = setmetatable({}, Outer)
assert(o.thing == "dyn thing" and seen[1] == Dyn, "function handler gets its own table")
local direct = setmetatable({}, {__index = function(t, k) return t end})
assert(direct.x == direct, "a handler of the indexed table itself gets that table")

-- A handler that is neither a table nor a function is indexed in turn (a string here).
local viaString = setmetatable({}, {__index = setmetatable({}, {__index = "text"})})
assert(viaString.upper == string.upper, "string handler at the end of a chain")

-- Chains longer than any fast path.
local deep = {answer = 42}
for _ = 1, 60 do deep = setmetatable({}, {__index = deep}) end
assert(deep.answer == 42 and deep.nothing == nil, "60-level chain")

-- A chain that loops is an error.
local a, b = {}, {}
setmetatable(a, {__index = b})
setmetatable(b, {__index = a})
check.fails("loop", function() return a.x end, "loop in gettable")

-- Handlers added or removed after lookups have been cached.
local mt = {}
local late = setmetatable({}, mt)
assert(late.v == nil, "no handler yet")
mt.__index = {v = "now"}
assert(late.v == "now", "handler added later is seen")
mt.__index.v = nil
mt.__index = nil
assert(late.v == nil, "handler removed")

-- Array slots with "__newindex" and "__usedindex": a free slot calls the first, a used one the
-- second, and plain tables store in place.
local log = {}
local arr = setmetatable({10, 20, nil}, {
  __newindex = function(t, k, v) log[#log + 1] = "new " .. k; rawset(t, k, v) end,
  __usedindex = function(t, k, v) log[#log + 1] = "used " .. k; rawset(t, k, v) end,
})
arr[1] = 11
arr[3] = 30
arr[3] = 31
assert(table.concat(log, ",") == "used 1,new 3,used 3", table.concat(log, ","))
assert(arr[1] == 11 and arr[3] == 31, "handlers stored the values")
local plain = {1, 2, 3}
plain[2] = "two"
plain[3] = nil
assert(plain[2] == "two" and plain[3] == nil and #plain == 2, "plain array slots")
