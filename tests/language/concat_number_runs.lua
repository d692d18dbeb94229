-- Concatenation runs with many number operands: each number's digits are kept from measuring
-- the run to copying it, and numbers beyond the kept pieces are formatted a second time. The
-- text must be the same at every position of a run, for every kind of number.
local check = dofile("../fixtures/check.lua")

-- One expression of 40 operands, so runs longer than the kept pieces occur in one instruction.
local function forty(v)
  local a, b, c, d, e, f, g, h, i, j = v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]
  local k, l, m, n, o, p, q, r, s, t = v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20]
  local A, B, C, D, E, F, G, H, I, J = v[21], v[22], v[23], v[24], v[25], v[26], v[27], v[28], v[29], v[30]
  local K, L, M, N, O, P, Q, R, S, T = v[31], v[32], v[33], v[34], v[35], v[36], v[37], v[38], v[39], v[40]
  return a .. b .. c .. d .. e .. f .. g .. h .. i .. j .. k .. l .. m .. n .. o .. p .. q .. r .. s .. t
    .. A .. B .. C .. D .. E .. F .. G .. H .. I .. J .. K .. L .. M .. N .. O .. P .. Q .. R .. S .. T
end

local numbers = {0, -0, 7, -12, 99, 100, 2 ^ 31, -2 ^ 31, 99999999999999, -99999999999999, 1e14, 2 ^ 53,
  2 ^ 53 + 2, 1e300, 0.1, 1 / 3, -2.5, 1 / 0, -1 / 0, 123456789012}
local rows = {}
for shift = 0, 3 do
  local values, want = {}, {}
  for i = 1, 40 do
    local v = numbers[(i + shift) % #numbers + 1]
    if (i + shift) % 3 == 0 then v = "s" .. i end  -- strings between the numbers
    values[i] = v
    want[i] = type(v) == "number" and string.format("%.14g", v) or v
  end
  rows[#rows + 1] = {"shift " .. shift, values, table.concat(want)}
end
check.rows("forty operands", rows, function(row)
  local got = forty(row[2])
  assert(got == row[3], row[1] .. ": got " .. got .. ", wanted " .. row[3])
end)

-- Every operand a number: all of them past the kept pieces take the second formatting.
local all = {}
for i = 1, 40 do all[i] = i * 1000003 - 20000000 end
local want = {}
for i = 1, 40 do want[i] = string.format("%.14g", all[i]) end
assert(forty(all) == table.concat(want), "forty numbers")

-- A handler in the middle of a long run splits it: the pieces on either side keep their text
-- and the handler sees the right-hand side already joined.
local seen
local mt = {__concat = function(a, b)
  seen = type(a) == "table" and b or a
  return "<H>"
end}
local values = {}
for i = 1, 40 do values[i] = i end
values[30] = setmetatable({}, mt)
local got = forty(values)
local left = {}
for i = 1, 29 do left[i] = tostring(i) end
assert(seen == "31323334353637383940", "handler's right operand: " .. tostring(seen))
assert(got == table.concat(left) .. "<H>", "text around the handler: " .. got)

-- Runs whose text is surely under 1 KB are written in one pass, each number formatted where its
-- text goes. Every kind of number at every position of runs of 3 to 8 operands, with strings
-- (empty ones too) between them.
local joiners = {}
for count = 3, 8 do
  local names = {}
  for i = 1, count do names[i] = "a" .. i end
  joiners[count] = assert(loadstring("local " .. table.concat(names, ", ") .. " = ... return " .. table.concat(names, " .. ")))
end
local fillers = {"ab", "", "xyz", "", "q"}
for count = 3, 8 do
  for at = 1, count do
    for _, n in ipairs(numbers) do
      local values, want = {}, {}
      for i = 1, count do
        values[i] = i == at and n or fillers[(i + at) % #fillers + 1]
        want[i] = i == at and string.format("%.14g", n) or values[i]
      end
      local got = joiners[count](unpack(values, 1, count))
      assert(got == table.concat(want), count .. " operands, number " .. tostring(n) .. " at " .. at .. ": " .. got)
    end
  end
end
assert(joiners[4](1, 2, 3, 4) == "1234" and joiners[3](0.5, 7, 1e300) == "0.571e+300", "numbers only")

-- Around 1 KB the bound on a number's text sends a run to the gathering, whose result is the same.
for len = 985, 1030 do
  local s = string.rep("x", len)
  assert(joiners[3](s, 12345, "y") == s .. "12345y" and #joiners[3]("y", -1 / 3, s) == len + 18, "near 1 KB: " .. len)
end

-- A handler inside a short run: the operands to its right are joined first, those to its left
-- join with its result.
local short_seen
local short_mt = {__concat = function(a, b)
  short_seen = b
  return "<" .. tostring(getmetatable(a) == nil and a or "t") .. ">"
end}
local t = setmetatable({}, short_mt)
assert(joiners[5](1, "a", t, 2, "b") == "1a<t>" and short_seen == "2b", "handler in a short run")
