-- table.concat of many short strings: a list of n pieces joined five times with a separator.
local n = tonumber(arg and arg[1]) or 1000000
local parts = {}
for i = 1, n do parts[i] = "w" .. (i % 1000) end
local total = 0
for round = 1, 5 do
  local s = table.concat(parts, round % 2 == 0 and "," or "")
  total = total + #s + s:byte(#s)
end
print(total)
