-- Sieve of Eratosthenes over a boolean table, repeated (array stores and loops).
local n = tonumber(arg and arg[1]) or 1000000
local total = 0
for _ = 1, 3 do
  local composite = {}
  for i = 2, n do composite[i] = false end
  local count = 0
  for i = 2, n do
    if not composite[i] then
      count = count + 1
      for j = i * i, n, i do composite[j] = true end
    end
  end
  total = total + count
end
print(total)
