-- String building: pieces joined with table.concat and with .., then measured.
local n = tonumber(arg and arg[1]) or 200000
local parts = {}
for i = 1, n do
  parts[#parts + 1] = "item" .. i .. ";"
end
local s = table.concat(parts)
local line = ""
for i = 1, n / 100 do
  line = line .. tostring(i % 10)
end
local sum = 0
for i = 1, #line do sum = sum + line:byte(i) end
print(#s + sum)
