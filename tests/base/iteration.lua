-- next, pairs and ipairs.
local check = dofile("../fixtures/check.lua")
local has = check.has

local t = {10, 20, 30, x = "a", y = "b"}
local seen, count = {}, 0
for k, v in pairs(t) do
  assert(t[k] == v, "pairs value for " .. tostring(k))
  assert(not seen[k], "key seen twice: " .. tostring(k))
  seen[k] = true
  count = count + 1
end
assert(count == 5, "pairs visits every key: " .. count)

local f, s, init = pairs(t)
assert(type(f) == "function" and s == t and init == nil, "pairs returns next, t, nil")
assert(f(t, nil) ~= nil and select('#', f({})) == 1, "the pairs step behaves as next")
local step, s2, zero = ipairs(t)
assert(type(step) == "function" and s2 == t and zero == 0, "ipairs returns its step, t, 0")
assert(step ~= next, "the ipairs step is its own function")
local i1, v1 = step(t, 0)
assert(i1 == 1 and v1 == 10, "ipairs step from 0")
assert(select('#', step(t, 3)) == 0, "ipairs step at the end returns nothing")

local order = {}
for i, v in ipairs({1, 2, nil, 4}) do order[#order + 1] = v end
assert(#order == 2, "ipairs stops at the first nil")
-- ipairs reads raw: __index does not extend the sequence.
local n = 0
for _ in ipairs(setmetatable({}, {__index = function(_, k) return k end})) do n = n + 1 end
assert(n == 0, "ipairs ignores __index")

assert(next({}) == nil, "next of an empty table")
assert(select('#', next({})) == 1, "next at the end returns a single nil")
local k, v = next({7})
assert(k == 1 and v == 7, "next from nil")
assert(next({7}, 1) == nil, "next after the last key")
assert(next({a = 1}, nil, "ignored") == "a", "next cuts extra arguments")

-- Clearing fields during a traversal is allowed.
local big = {}
for i = 1, 100 do big["k" .. i] = i end
for key in pairs(big) do big[key] = nil end
assert(next(big) == nil, "cleared during traversal")

local errors = {
  {"pairs(nil)", function() pairs(nil) end, "bad argument #1 to 'pairs' (table expected, got nil)"},
  {"ipairs('s')", function() ipairs("s") end, "bad argument #1 to 'ipairs' (table expected, got string)"},
  {"next(1)", function() next(1) end, "bad argument #1 to 'next' (table expected, got number)"},
  {"next with a bad key", function() next({}, "nokey") end, "invalid key to 'next'"},
  {"ipairs step order", function() step(nil, "x") end, "bad argument #2"},
}
check.rows("errors", errors, function(c)
  local ok, msg = pcall(c[2])
  assert(not ok, c[1] .. ": no error")
  has(c[1], msg, c[3])
end)
