-- Results moved into place for every count wanted and given (script and native callees, the
-- single-result case, nil padding short and long), and the registers of a new frame reading
-- nil even when the stack below held other values (locals declared without values at a
-- function's start get no instruction of their own: the frame set-up clears them).
local check = dofile("../fixtures/check.lua")

local function giveN(n)
  local t = {}
  for i = 1, n do t[i] = i * 10 end
  return unpack(t, 1, n)
end

-- Every pairing of wanted (0, 1, 2, 3, 12) and given (0 .. 13) results, the script function
-- and the native unpack as callee.
local callees = {
  {"script", giveN},
  {"native", function(n) return unpack({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130}, 1, n) end},
}
for _, callee in ipairs(callees) do
  local name, f = callee[1], callee[2]
  for given = 0, 13 do
    local function want(i) return i <= given and i * 10 or nil end
    f(given)  -- none wanted
    local a = f(given)
    check.same(name .. " 1 of " .. given, check.pack(a), check.pack(want(1)))
    local b1, b2 = f(given)
    check.same(name .. " 2 of " .. given, check.pack(b1, b2), check.pack(want(1), want(2)))
    local c1, c2, c3 = f(given)
    check.same(name .. " 3 of " .. given, check.pack(c1, c2, c3), check.pack(want(1), want(2), want(3)))
    local d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12 = f(given)
    check.same(name .. " 12 of " .. given, check.pack(d1, d2, d3, d4, d5, d6, d7, d8, d9, d10, d11, d12),
      check.pack(want(1), want(2), want(3), want(4), want(5), want(6), want(7), want(8), want(9), want(10),
        want(11), want(12)))
    check.same(name .. " all of " .. given, check.pack(select("#", f(given))), check.pack(given))
  end
end

-- A native function's results for a native caller (pcall) and for a constructor.
check.same("native results through pcall", check.pack(pcall(string.byte, "abc", 1, 3)), check.pack(true, 97, 98, 99))
check.same("native results in a constructor", check.pack(#{string.byte("abcdef", 1, -1)}), check.pack(6))

-- Fills many registers of the stack region the next calls use with non-nil values.
local function dirty()
  local a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20 =
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20
  return a1 + a20
end

-- Few and many fresh locals, read before anything is stored in them.
local function fewFresh(p)
  local x, y, z
  return x, y, z, p
end
local function manyFresh(p)
  local l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11, l12, l13, l14, l15, l16
  return l1, l2, l3, l4, l5, l6, l7, l8, l9, l10, l11, l12, l13, l14, l15, l16, p
end

for round = 1, 3 do
  dirty()
  check.same("few fresh registers " .. round, check.pack(fewFresh("p")), check.pack(nil, nil, nil, "p"))
  dirty()
  local got = check.pack(manyFresh("p"))
  check.same("many fresh registers " .. round, check.pack(got.n, got[17]), check.pack(17, "p"))
  for i = 1, 16 do assert(got[i] == nil, "many fresh registers " .. round .. ": register " .. i) end
end

-- The same through a native caller (the function called by the library, not the loop).
dirty()
local ok, a, b, c, p = pcall(fewFresh, "q")
check.same("fresh registers under pcall", check.pack(ok, a, b, c, p), check.pack(true, nil, nil, nil, "q"))
