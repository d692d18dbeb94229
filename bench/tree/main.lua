-- Allocation-heavy: build and walk many binary trees.
local depth = tonumber(arg and arg[1]) or 15
local function make(d)
  if d == 0 then return {} end
  return {make(d - 1), make(d - 1)}
end
local function count(t)
  if t[1] == nil then return 1 end
  return 1 + count(t[1]) + count(t[2])
end
local total = 0
for d = 4, depth, 2 do
  local iterations = 2 ^ (depth - d + 4)
  for _ = 1, iterations do total = total + count(make(d)) end
end
local long = make(depth)
print(total + count(long))
