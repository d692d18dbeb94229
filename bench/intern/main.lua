-- Making short strings while n strings are alive (a million at full size): concatenation, sub
-- and upper.
local n = tonumber(arg and arg[1]) or 1000000
local live = {}
for i = 1, n do live[i] = "live string " .. i end
local name = "player"
local acc = 0
for i = 1, n do
  local s = "k" .. i .. "_" .. name .. "|"
  local u = s:sub(2, -2):upper()
  acc = acc + #u + #live[i % n + 1]
end
print(acc)
