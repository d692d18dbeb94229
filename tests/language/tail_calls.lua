-- Tail calls reuse the caller's frame: unbounded tail recursion, argument counts adjusted to
-- the callee's parameters, upvalues of the caller closed before its frame is reused, vararg and
-- native callees, results passed through to the original caller, and the traceback.

local function count(n, acc) if n == 0 then return acc end return count(n - 1, acc + 1) end
assert(count(1000000, 0) == 1000000, "deep tail recursion")

local function params(a, b, c) return a, b, c, select("#", a, b, c) end
local function tooMany() return params(1, 2, 3, 4, 5) end
local function tooFew() return params(1) end
local function check(name, want, ...)
  local got = {n = select("#", ...), ...}
  assert(got.n == #want, name .. ": " .. got.n .. " results")
  for i = 1, #want do assert(got[i] == want[i], name .. ": result " .. i) end
end
local r = {tooMany()}
assert(r[1] == 1 and r[2] == 2 and r[3] == 3 and r[4] == 3 and #r == 4, "extra arguments dropped")
r = {tooFew()}
assert(r[1] == 1 and r[2] == nil and r[3] == nil and r[4] == 3, "missing parameters are nil")

-- Registers beyond the arguments start as nil, even where the caller's frame held values.
local function fresh(x) local a, b; return x, a, b end
local function dirty(p, q, s, t) local u, v, w = 1, 2, 3; return fresh(p) end
r = {dirty("p", "q", "s", "t")}
assert(r[1] == "p" and r[2] == nil and r[3] == nil, "callee locals start nil")

-- The caller's locals captured by closures keep their values after the frame is reused.
local saved
local function capture(v)
  local local_v = v * 2
  saved = function() return local_v end
  return count(10, 0)
end
assert(capture(21) == 10 and saved() == 42, "upvalue closed before the tail call")

local function vararg(...) return select("#", ...), ... end
local function toVararg() return vararg(1, nil, 3) end
check("vararg callee", {3, 1, nil, 3}, toVararg())
local function toNative(s) return string.upper(s) end
assert(toNative("abc") == "ABC", "native callee")
local function toCallable() return setmetatable({}, {__call = function(_, x) return x + 1 end})(41) end
assert(toCallable() == 42, "__call callee")

-- Results pass through a chain of tail calls to the original caller.
local function three() return 1, 2, 3 end
local function relay(n) if n == 0 then return three() end return relay(n - 1) end
check("relayed results", {1, 2, 3}, relay(5))
local x, y = relay(3)
assert(x == 1 and y == 2, "results adjusted by the original caller")

local function where() return debug.traceback("tb", 1) end
local function tailToWhere() return where() end
assert(tailToWhere():find("(tail call)", 1, true), "traceback shows the tail call")
