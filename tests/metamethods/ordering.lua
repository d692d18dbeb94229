-- "__lt" and "__le": both operands need the same handler; "<=" falls back to "not (b < a)"
-- through "__lt"; > and >= swap the operands; mixed types fail at once.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local log = {}
local function lt(a, b) log[#log + 1] = "lt " .. a.v .. " " .. b.v; return a.v < b.v end
local function le(a, b) log[#log + 1] = "le " .. a.v .. " " .. b.v; return a.v <= b.v end

local full = {__lt = lt, __le = le}
local function F(v) return setmetatable({v = v}, full) end
assert(F(1) < F(2) and not (F(2) < F(1)), "__lt")
assert(F(2) <= F(2) and not (F(3) <= F(2)), "__le")
assert(F(3) > F(2), "> swaps operands")
assert(F(2) >= F(2), ">= swaps operands")
assert(table.concat(log, ",") == "lt 1 2,lt 2 1,le 2 2,le 3 2,lt 2 3,le 2 2", table.concat(log, ","))

-- Without "__le", a <= b is not (b < a).
log = {}
local only_lt = {__lt = lt}
local function L(v) return setmetatable({v = v}, only_lt) end
assert(L(1) <= L(2) and L(2) <= L(2) and not (L(3) <= L(2)), "fallback results")
assert(log[1] == "lt 2 1", "fallback swaps operands: " .. tostring(log[1]))
assert(L(5) >= L(4) and log[#log] == "lt 5 4", ">= through the fallback")

-- Truth values: any non-false result counts as true.
local truthy = {__lt = function() return "yes" end}
assert(setmetatable({}, truthy) < setmetatable({}, truthy), "string result is true")

-- Handlers must be the same on both sides (two metatables with one function are fine).
local m1, m2 = {__lt = lt}, {__lt = lt}
assert(setmetatable({v = 1}, m1) < setmetatable({v = 2}, m2), "same handler, two metatables")
local other = {__lt = function() return true end}
fails("different handlers", function() return setmetatable({v = 1}, m1) < setmetatable({}, other) end, "attempt to compare two table values")
fails("handler on one side", function() return F(1) < {} end, "attempt to compare two table values")
fails("no handlers", function() return {} <= {} end, "attempt to compare two table values")
-- Mixed types fail even with handlers.
fails("table < number", function() return F(1) < 1 end, "attempt to compare table with number")
fails("string <= table", function() return "a" <= F(1) end, "attempt to compare string with table")

-- Userdata and per-type handlers.
local p = newproxy(true)
getmetatable(p).__lt = function() return true end
local q = newproxy(p)
assert(p < q, "userdata handler")
fails("userdata without handler", function() return p < newproxy() end, "attempt to compare two userdata values")
debug.setmetatable(true, {__lt = function(a, b) return not a and b end})
assert(false < true and not (true < false), "boolean type handler")
assert(false <= true, "boolean <= via the __lt fallback")
debug.setmetatable(true, nil)
fails("handler removed", function() return false < true end, "attempt to compare two boolean values")
