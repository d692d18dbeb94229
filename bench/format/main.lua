-- string.format with integer, zero-padded, string and fixed-point items.
local n = tonumber(arg and arg[1]) or 1000000
local name = "sword"
local acc = 0
for i = 1, n do
  local s = string.format("item%d:%05d:%s:%.3f;", i, i % 1000, name, i / 7)
  acc = acc + #s
end
print(acc)
