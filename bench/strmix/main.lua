-- String-processing mix: keys built with concatenation and format, then sub, upper, rep,
-- reverse, plain find, splitting into words and joining with table.concat.
local n = tonumber(arg and arg[1]) or 100000
local names = {"alpha", "beta", "gamma", "delta", "epsilon"}
local total = 0
local parts = {}
for i = 1, n do
  local name = names[i % 5 + 1]
  local key = "k" .. i .. "_" .. name .. "|"
  local line = string.format("item%d:%05d:%s;", i, i % 1000, name)
  local head = key:sub(2, 4):upper()
  local pad = string.rep("-", i % 4)
  local word = (name .. pad):reverse()
  local found = line:find(name, 1, true) or 0
  total = total + #key + #line + #head + #word + found + line:byte(1 + i % #line)
  parts[#parts + 1] = head .. word
end
local joined = table.concat(parts, " ")
local words = 0
for w in joined:gmatch("%S+") do words = words + #w end
print(total + words + #joined)
