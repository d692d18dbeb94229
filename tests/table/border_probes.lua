-- The length of a table whose array part ends in nil is the border found by bisecting the array
-- part: probes at (i + j) / 2, rounded down, between the virtual slot 0 and the array size.
-- The search was rewritten to compute each probe more cheaply; it must find the same border for
-- every pattern of holes, on array sizes that are powers of two and on sizes that are not.
local check = dofile("../fixtures/check.lua")

-- Sizes that a constructor gives its array part exactly (the size operand rounds other sizes up).
local sizes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 18, 20, 24, 30, 32, 36, 48, 60, 64, 72, 96, 120, 128}

local seed = 12345
local function random(n)
  seed = (seed * 16807) % 2147483647
  return seed % n
end

local bisect = dofile("../fixtures/bisect_border.lua")

-- One in `holes` slots is nil; the last one always is.
local function constructor(n, holes)
  local items = {}
  for k = 1, n do items[k] = random(holes) == 0 and "nil" or tostring(k) end
  items[n] = "nil"
  return "return {" .. table.concat(items, ", ") .. "}"
end

for _, n in ipairs(sizes) do
  for _, holes in ipairs({1, 2, 3, 8, 1000}) do
    for _ = 1, 20 do
      local source = constructor(n, holes)
      local t = assert(loadstring(source))()
      check.same(source, check.pack(#t), check.pack(bisect(t, 0, n)))
    end
  end
end

-- The usual growing list: appending at the border fills every slot in order.
local list = {}
for k = 1, 300 do
  list[#list + 1] = k
  check.same("append " .. k, check.pack(#list), check.pack(k))
end
