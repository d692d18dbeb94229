-- Regressions: debug.getlocal with an index of -2^31 overflowed a signed counter (undefined
-- behaviour), and debug.traceback with a large negative level took time quadratic in the
-- number of lines (300000 levels of lost tail calls ran for minutes).
local check = dofile("../fixtures/check.lua")

-- Local indices of 0 and below name no local, however extreme; getlocal then gives one nil and
-- setlocal pops its value and gives nothing.
local function localsAt(index)
  local x = 1
  return check.pack(debug.getlocal(1, index)), check.pack(debug.setlocal(1, index, 5)), x
end
check.rows("local indices", {0, -1, -2^31, -2^31 + 1, 2^31 - 1}, function(index)
  local got, set, x = localsAt(index)
  check.same("getlocal " .. index, got, check.pack(nil))
  check.same("setlocal " .. index, set, check.pack(nil))
  assert(x == 1, "setlocal " .. index .. " changed a local")
end)

-- Every level below 0 is a lost tail call: a listing from level -n has n such lines above level
-- 0 (traceback itself) and the real levels.
local function countLines(text, line)
  local n = 0
  for l in text:gmatch("[^\n]+") do
    if l == line then n = n + 1 end
  end
  return n
end
check.rows("negative levels", {1, 20, 300000}, function(n)
  local text = debug.traceback("m", -n)
  assert(text:sub(1, 18) == "m\nstack traceback:", "start from level " .. -n)
  assert(countLines(text, "\t(tail call): ?") == n, "tail-call lines from level " .. -n)
  assert(text:find("\t%[C%]: in function 'traceback'\n"), "the real levels follow from level " .. -n)
end)

-- The shortening after level 11 still applies to deep stacks listed from a negative level.
local function deep(n)
  if n == 0 then return debug.traceback("deep", -3) end
  local r = deep(n - 1)
  return r
end
local text = deep(40)
assert(countLines(text, "\t...") == 1, "deep listing shortened once")
assert(countLines(text, "\t(tail call): ?") == 3, "tail-call lines of the deep listing")
