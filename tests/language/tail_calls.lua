-- Tail calls reuse the caller's frame: unbounded tail recursion, argument counts adjusted to
-- the callee's parameters, upvalues of the caller closed before its frame is reused, vararg and
-- native callees, results passed through to the original caller, and the traceback.

local check = dofile("../fixtures/check.lua")
local pack, same = check.pack, check.same

local function count(n, acc) if n == 0 then return acc end return count(n - 1, acc + 1) end
assert(count(1000000, 0) == 1000000, "deep tail recursion")

local function params(a, b, c) return a, b, c, select("#", a, b, c) end
local function tooMany() return params(1, 2, 3, 4, 5) end
local function tooFew() return params(1) end
same("extra arguments dropped", pack(tooMany()), pack(1, 2, 3, 3))
same("missing parameters are nil", pack(tooFew()), pack(1, nil, nil, 3))

-- Registers beyond the arguments start as nil, even where the caller's frame held values.
local function fresh(x) local a, b; return x, a, b end
local function dirty(p, q, s, t) local u, v, w = 1, 2, 3; return fresh(p) end
same("callee locals start nil", pack(dirty("p", "q", "s", "t")), pack("p", nil, nil))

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
same("vararg callee", pack(toVararg()), pack(3, 1, nil, 3))
local function toNative(s) return string.upper(s) end
assert(toNative("abc") == "ABC", "native callee")
local function toCallable() return setmetatable({}, {__call = function(_, x) return x + 1 end})(41) end
assert(toCallable() == 42, "__call callee")

-- Results pass through a chain of tail calls to the original caller.
local function three() return 1, 2, 3 end
local function relay(n) if n == 0 then return three() end return relay(n - 1) end
same("relayed results", pack(relay(5)), pack(1, 2, 3))
local x, y = relay(3)
assert(x == 1 and y == 2, "results adjusted by the original caller")

local function where() return debug.traceback("tb", 1) end
local function tailToWhere() return where() end
assert(tailToWhere():find("(tail call)", 1, true), "traceback shows the tail call")
