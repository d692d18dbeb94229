-- A tight numeric loop.
local n = tonumber(arg and arg[1]) or 20000000
local s = 0
for i = 1, n do
  s = (s + i * i) % 1000003
end
print(s)
