-- Arithmetic and bitwise events: the first operand's handler, else the second's; numeric
-- strings convert before any handler; unary events get the operand twice.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local log
local function recorder(name)
  return function(a, b) log = {name, a, b}; return name end
end
local events = {"add", "sub", "mul", "div", "mod", "pow", "unm", "and", "or", "xor", "shl", "shr", "not"}
local mt = {}
for _, e in ipairs(events) do mt["__" .. e] = recorder(e) end
local v = setmetatable({}, mt)

local binary = {
  {"add", function() return v + 1 end, function() return 1 + v end},
  {"sub", function() return v - 1 end, function() return 1 - v end},
  {"mul", function() return v * 1 end, function() return 1 * v end},
  {"div", function() return v / 1 end, function() return 1 / v end},
  {"mod", function() return v % 1 end, function() return 1 % v end},
  {"pow", function() return v ^ 1 end, function() return 1 ^ v end},
  {"and", function() return v & 1 end, function() return 1 & v end},
  {"or", function() return v | 1 end, function() return 1 | v end},
  {"xor", function() return v ^^ 1 end, function() return 1 ^^ v end},
  {"shl", function() return v << 1 end, function() return 1 << v end},
  {"shr", function() return v >> 1 end, function() return 1 >> v end},
}
check.rows("binary", binary, function(c)
  log = nil
  assert(c[2]() == c[1] and log[1] == c[1] and log[2] == v and log[3] == 1, c[1] .. ": handler of the left operand")
  log = nil
  assert(c[3]() == c[1] and log[2] == 1 and log[3] == v, c[1] .. ": handler of the right operand, operands in order")
end)

-- Unary minus and bitwise not pass the operand twice.
log = nil
assert(-v == "unm" and log[2] == v and log[3] == v, "__unm gets (x, x)")
log = nil
assert(~v == "not" and log[2] == v and log[3] == v, "__not gets (x, x)")
log = nil
assert(!v == "not" and log[2] == v, "! is ~")

-- The left operand's handler wins when both have one.
local left = setmetatable({}, {__add = function() return "left" end})
local right = setmetatable({}, {__add = function() return "right" end})
assert(left + right == "left" and right + left == "right", "left handler first")

-- Numeric strings are converted before handlers are considered; non-numeric ones use them.
local smt = getmetatable("")
rawset(smt, "__add", function(a, b) return "string handler" end)
assert("1" + "2" == 3, "numeric strings add as numbers")
assert("a" + 1 == "string handler", "non-numeric string uses the string metatable")
rawset(smt, "__add", nil)

-- Only the first result of the handler counts.
local multi = setmetatable({}, {__mul = function() return 6, 7 end})
local m1, m2 = multi * 2
assert(m1 == 6 and m2 == nil, "one result")

-- Handlers by type with debug.setmetatable.
debug.setmetatable(true, {__add = function(a, b) return "bool add" end})
assert(true + 1 == "bool add", "boolean type handler")
debug.setmetatable(true, nil)

-- No handler on either side: the arithmetic error names the bad operand.
local plain = {}
fails("no handler", function() return plain + 1 end, "attempt to perform arithmetic on upvalue 'plain' (a table value)")
fails("no bitwise handler", function() return 2 & plain end, "attempt to perform arithmetic on upvalue 'plain' (a table value)")
-- Only the operand that converts is skipped: "x" does not convert, so it is named.
fails("first bad operand", function() local s = "x"; return s * plain end, "attempt to perform arithmetic on local 's' (a string value)")

-- A handler that errors propagates.
local bad = setmetatable({}, {__div = function() error("div failed", 0) end})
local ok, err = pcall(function() return bad / 2 end)
assert(not ok and err == "div failed", "handler error")

-- Results of handlers are stored in the right register even when the stack grows inside.
local deep = setmetatable({}, {__sub = function(a, b)
  local function rec(n) if n == 0 then return 0 end return 1 + rec(n - 1) end
  return rec(200) + b
end})
local r = 0
for i = 1, 3 do r = r + (deep - i) end
assert(r == 606, "handler result after stack growth: " .. r)
