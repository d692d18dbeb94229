-- Precompiled chunks are checked by the verifier before they run: damaging one instruction of
-- a dumped function so that it reaches outside its registers, constants, upvalues or code
-- makes the load fail with "bad code"; a harmless replacement still loads and runs.
local check = dofile("../fixtures/check.lua")

local function word(n)  -- a 32-bit instruction word in the chunk's (little-endian) byte order
  local bytes = {}
  for i = 1, 4 do
    bytes[i] = string.char(n % 256)
    n = math.floor(n / 256)
  end
  return table.concat(bytes)
end
local function abc(op, a, b, c) return word(op + a * 64 + c * 16384 + b * 8388608) end
local function abx(op, a, bx) return word(op + a * 64 + bx * 16384) end
local function asbx(op, a, sbx) return abx(op, a, sbx + 131071) end

-- `return` followed by the closing RETURN: two RETURN 0 1 words; the first one is replaced.
local source = string.dump(function() return end)
local ret = abc(30, 0, 1, 0)
local first = source:find(ret, 1, true)
assert(first and source:find(ret, first + 4, true), "two RETURN words in the dump")

local function patched(replacement)
  return source:sub(1, first - 1) .. replacement .. source:sub(first + 4)
end

local bad = {
  {"opcode 44", word(44)},
  {"opcode 63", word(63)},
  {"register past the frame", abc(30, 200, 2, 0)},
  {"move from a register past the frame", abc(0, 0, 249, 0)},
  {"constant that does not exist", abx(1, 0, 7)},
  {"upvalue that does not exist", abc(4, 0, 0, 0)},
  {"jump past the code", asbx(22, 0, 5)},
  {"jump before the code", asbx(22, 0, -3)},
  {"closure without a nested prototype", abx(36, 0, 0)},
  {"vararg in a function without ...", abc(43, 0, 2, 0)},
  {"test without its jump", abc(26, 0, 0, 1)},
  {"skip past the code", abc(2, 0, 1, 1)},
}
check.rows("bad", bad, function(c)
  local f, msg = loadstring(patched(c[2]))
  assert(f == nil and msg == "binary string: bad code in precompiled chunk", c[1] .. ": " .. tostring(msg))
end)

-- The same place accepts a valid instruction: the damage, not the patching, is rejected.
local f = assert(loadstring(patched(abc(3, 0, 0, 0))), "LOADNIL loads")
assert(f() == nil, "runs")

-- The closing RETURN replaced: the last instruction must be a RETURN.
local last = source:find(ret, first + 4, true)
local no_return = source:sub(1, last - 1) .. abc(3, 0, 0, 0) .. source:sub(last + 4)
assert(select(2, loadstring(no_return)) == "binary string: bad code in precompiled chunk", "no final RETURN")

print("ok")
-- expect: ok
