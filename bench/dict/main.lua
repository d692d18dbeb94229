-- String-keyed dictionary: insert, look up, update and delete keys built at run time.
local n = tonumber(arg and arg[1]) or 200000
local d = {}
for i = 1, n do d["key" .. i] = i end
local sum = 0
for round = 1, 3 do
  for i = 1, n, round do
    local k = "key" .. i
    local v = d[k]
    if v then sum = sum + v; d[k] = v + 1 end
  end
end
for i = 1, n, 2 do d["key" .. i] = nil end
local count = 0
for k, v in pairs(d) do count = count + 1; sum = sum + v % 7 end
for i = 1, n / 10 do
  if d["missing" .. i] then sum = sum + 1 end
end
print(sum + count)
