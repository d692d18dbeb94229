-- Sorting: a list filled with table.insert and sorted by the default order, a half-size copy
-- sorted with a comparison function, and a list of strings.
local n = tonumber(arg and arg[1]) or 200000
local seed = 42
local a = {}
for _ = 1, n do
  seed = (seed * 16807) % 2147483647
  table.insert(a, seed % 1000000)
end
table.sort(a)
local check = 0
for i = 1, n, 97 do check = check + a[i] * (i % 13) end
local b = {}
for i = 1, n / 2 do table.insert(b, a[(i * 7919) % n + 1]) end
table.sort(b, function(x, y) return x > y end)
for i = 1, #b, 89 do check = check + b[i] end
local s = {}
for i = 1, n / 4 do s[#s + 1] = tostring(a[(i * 104729) % n + 1]) end
table.sort(s)
for i = 1, #s, 101 do check = check + #s[i] + s[i]:byte(1) end
print(check)
