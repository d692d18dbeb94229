-- Constant folding computes exactly what the interpreter computes: every operator on a table of
-- numeral operands (signed zeros, infinities, huge values, shift counts past 31 and below 0),
-- once with literals (folded at compile time) and once with the same values from variables
-- (computed at run time), compared bit for bit: the sign of a zero and NaN-ness included.

local check = dofile("../fixtures/check.lua")

local operands = {
  "0", "-0", "1", "-1", "0.5", "-2.5", "7.9", "-7.9", "31", "32", "33", "-33",
  "4294967295", "4294967296", "9223372036854774784", "2^63", "-2^63", "-9223372036854777856",
  "1e300", "1e999", "-1e999",
}
local binary = {"+", "-", "*", "/", "%", "^", "&", "|", "^^", "<<", ">>"}
local unary = {"-", "~"}

-- Bitwise equality of two numbers: NaN matches NaN, and 0 does not match -0.
local function sameNumber(x, y)
  if x ~= x then return y ~= y end
  return x == y and (x ~= 0 or 1 / x == 1 / y)
end

local function show(x)
  if x ~= x then return "nan" end
  if x == 0 and 1 / x < 0 then return "-0" end
  return string.format("%.17g", x)
end

-- A chunk's code without its source position, for comparing what two sources compiled to.
local function code(source)
  return string.dump(assert(loadstring(source, "=folding")))
end

-- The source text that loads the number x as one constant.
local function literal(x)
  if x == math.huge then return "1e999" elseif x == -math.huge then return "-1e999" end
  return show(x)
end

local values = {}
for i, text in ipairs(operands) do values[i] = assert(loadstring("return " .. text))() end

-- Each row: the expression's source and the function computing it from the operands given.
local cases = {}
for _, op in ipairs(binary) do
  local runtime_fn = assert(loadstring("local a, b = ...; return a " .. op .. " b"))
  for i, a in ipairs(operands) do
    for j, b in ipairs(operands) do
      cases[#cases + 1] = {"(" .. a .. ") " .. op .. " (" .. b .. ")", runtime_fn, values[i], values[j]}
    end
  end
end
for _, op in ipairs(unary) do
  local runtime_fn = assert(loadstring("local a = ...; return " .. op .. "a"))
  for i, a in ipairs(operands) do
    cases[#cases + 1] = {op .. "(" .. a .. ")", runtime_fn, values[i]}
  end
end

check.rows("folded and computed", cases, function(case)
  local expression, runtime_fn = case[1], case[2]
  local folded_source = "return " .. expression
  local folded = assert(loadstring(folded_source))()
  local computed = runtime_fn(case[3], case[4])
  assert(sameNumber(folded, computed), expression .. ": folded " .. show(folded) .. ", run time " .. show(computed))
  -- Division and modulo by zero and NaN results stay in the code; everything else must have
  -- been folded into the one constant.
  local guarded = computed ~= computed or expression:find("^%(.-%) [/%%] %(%-?0%)$")
  assert(guarded or code(folded_source) == code("return " .. literal(computed)), expression .. ": not folded")
end)
