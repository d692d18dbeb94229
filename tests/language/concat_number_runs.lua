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
