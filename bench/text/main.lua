-- Text processing: lines built with format and concat, then scanned with gmatch, plain find,
-- gsub with a function and with a capture template, and reformatted.
local n = tonumber(arg and arg[1]) or 20000
local lines = {}
for i = 1, n do
  lines[i] = string.format("item%05d = %d; tag=%s; note: %s", i, (i * 7919) % 100000,
    (i % 3 == 0) and "red" or "blue", string.rep("ab", i % 5 + 1))
end
local text = table.concat(lines, "\n")
local sum = 0
for key, value in string.gmatch(text, "(item%d+) = (%d+);") do
  sum = sum + #key + tonumber(value)
end
local pos, count = 1, 0
while true do
  local s, e = string.find(text, "tag=red", pos, true)
  if not s then break end
  count = count + 1
  pos = e + 1
end
sum = sum + count
local replaced, nrep = string.gsub(text, "%d+", function(d) return #d end)
sum = sum + #replaced + nrep
local swapped, nswap = string.gsub(text, "(%a+)=(%a+)", "%2:%1")
sum = sum + #swapped + nswap
local out = {}
for i = 1, n, 10 do
  out[#out + 1] = string.format("%-12s|%8.3f|%x", lines[i]:sub(1, 9):upper(), i / 7, i)
end
sum = sum + #table.concat(out, "\n")
print(sum)
