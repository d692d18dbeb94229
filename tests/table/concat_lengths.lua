-- table.concat copies every piece and separator by its length: each length from 0 to 40 (the
-- short copies and the long ones) as pieces and as separators, mixed with numbers converted on
-- the way, in lists whose lengths are not multiples of a batch of elements read at a time.

local check = dofile("../fixtures/check.lua")

local alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"

local function joined(t, sep)
  local s = ""
  for k = 1, #t do s = s .. t[k] .. (k < #t and sep or "") end
  return s
end

-- A list of n elements: the piece, its reverse and a number, in turn.
local function list(piece, n)
  local t = {}
  for k = 1, n do
    local kind = k % 3
    t[k] = kind == 0 and piece or kind == 1 and piece:reverse() or k * 1.5
  end
  return t
end

for len = 0, 40 do
  local piece = alphabet:sub(1, len)
  for _, sep_len in ipairs({0, 1, 3, 4, 7, 8, 9, 16, 17, 40}) do
    local sep = alphabet:sub(-sep_len - 1, -2)
    for _, n in ipairs({1, 2, 15, 16, 17, 33, 50}) do
      local t = list(piece, n)
      check.same("piece " .. len .. " sep " .. sep_len .. " n " .. n, check.pack(table.concat(t, sep)),
                 check.pack(joined(t, sep)))
    end
  end
end

-- Numbers converted while a batch of elements is on the stack stay intact through collections.
collectgarbage("setpause", 100)
collectgarbage("setstepmul", 1000)
local numbers = {}
for k = 1, 1000 do numbers[k] = k + 0.25 end
for _ = 1, 5 do
  check.same("numbers", check.pack(table.concat(numbers, " ")), check.pack(joined(numbers, " ")))
end
collectgarbage("setpause", 200)
collectgarbage("setstepmul", 200)
