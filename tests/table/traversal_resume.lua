-- next resumes a traversal of the hash part from the node it returned last without looking the
-- key up, and looks it up when that guess fails: nested and interleaved traversals of one table,
-- next called with keys out of order, the length operator between steps, fields cleared while
-- walking, keys of every kind, and a key the table does not hold.

local check = dofile("../fixtures/check.lua")

local t = {10, 20, 30, x = 1, y = 2, [2.5] = 3, [true] = 4, [false] = 5, [-7] = 6}
for i = 1, 200 do t["k" .. i] = i end
t[t] = 7
t[print] = 8

-- The order of one undisturbed traversal, and each key's successor in it.
local order, after = {}, {}
do
  local prev
  for k in pairs(t) do
    order[#order + 1] = k
    if prev ~= nil then after[prev] = k end
    prev = k
  end
end

check.same("keys visited", check.pack(#order), check.pack(3 + 8 + 200))

local count = 0
for _, k1 in ipairs({order[1], order[5], order[#order]}) do
  local seen = 0
  for k2 in pairs(t) do
    seen = seen + 1
    assert(k2 == order[seen], "inner traversal at step " .. seen)
  end
  count = count + seen
  assert(next(t, k1) == after[k1], "outer step resumed after the inner traversal")
end
check.same("nested traversals", check.pack(count), check.pack(3 * #order))

-- Two traversals interleaved step by step.
local a, b = next(t), next(t)
for i = 2, #order do
  a = next(t, a)
  b = next(t, b)
  assert(a == order[i] and b == order[i], "interleaved step " .. i)
end

-- Keys out of order: each gives its successor.
for i = #order, 1, -7 do
  local k, v = next(t, order[i])
  assert(k == after[order[i]] and v == (k == nil and nil or t[k]), "successor of key " .. i)
end

-- The length operator between steps shares the traversal's guess.
do
  local i, k = 0, nil
  repeat
    k = next(t, k)
    i = i + 1
    assert(#t == 3, "length during the traversal")
    assert(k == order[i], "step " .. i .. " after a length")
  until k == nil
end

-- Clearing each field just visited (allowed during a traversal) keeps the order.
local copy = {}
for k, v in pairs(t) do copy[k] = v end
local visited = {}
for k in pairs(copy) do
  visited[#visited + 1] = k
  copy[k] = nil
end
check.same("cleared while walking", check.pack(#visited), check.pack(#order))
check.same("all cleared", check.pack(next(copy)), check.pack(nil))

check.fails("key not in the table", function() return next(t, "absent") end, "invalid key to 'next'")
check.fails("removed key after a rehash", function()
  local u = {p = 1}
  u.p = nil
  for i = 1, 100 do u["n" .. i] = i end
  return next(u, "p")
end, "invalid key to 'next'")
