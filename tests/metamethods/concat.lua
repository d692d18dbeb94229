-- "__concat": the left operand's handler, else the right's; numbers and strings next to each
-- other concatenate directly; chains are processed from the right.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local log = {}
local mt = {__concat = function(a, b)
  local function show(x) return type(x) == "table" and "T" or tostring(x) end
  log[#log + 1] = show(a) .. "|" .. show(b)
  return "<" .. show(a) .. show(b) .. ">"
end}
local T = setmetatable({}, mt)

assert(T .. "x" == "<Tx>" and log[1] == "T|x", "left operand's handler")
assert("x" .. T == "<xT>" and log[2] == "x|T", "right operand's handler")
assert(1 .. T == "<1T>", "number on the left is passed as a number")

-- In a chain the strings on the right are joined first, then the handler sees the result,
-- and its string result joins the rest directly.
log = {}
local r = "a" .. T .. "b" .. "c"
assert(#log == 1 and log[1] == "T|bc", "chain order: " .. table.concat(log, ","))
assert(r == "a<Tbc>", "chain result " .. r)

-- Two handler values next to each other.
log = {}
assert(T .. T == "<TT>" and #log == 1, "table .. table")

-- Handler results feed further concatenation.
local num = setmetatable({}, {__concat = function(a, b) return 42 end})
assert("x" .. num .. "y" == "x42", "numeric handler result then concatenated")

-- The right operand's handler is used when the left has none.
local right_only = setmetatable({}, {__concat = function(a, b) return "R" end})
assert({} .. right_only == "R", "plain table on the left, handler on the right")

-- No handler: the error names the first operand that is neither a string nor a number.
fails("no handler", function() local t = {}; return "a" .. t end, "attempt to concatenate local 't' (a table value)")
fails("table in the middle", function() return "a" .. {} .. "b" end, "attempt to concatenate a table value")

-- Userdata handler.
local p = newproxy(true)
getmetatable(p).__concat = function(a, b) return "ud" end
assert(p .. "x" == "ud" and "x" .. p == "ud", "userdata handler")
