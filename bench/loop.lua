-- bench/loop.lua: a tight numeric loop (for loop, arithmetic, comparison, bitwise operators).
local start = os.clock()
local acc, x = 0, 1
for i = 1, 20000000 do
  x = (x * 1103515245 + 12345) % 2147483648
  if x > 1073741824 then acc = acc + (x & 255) else acc = acc - (i % 7) end
end
print("checksum: " .. acc)
print(string.format("time: %.3f", os.clock() - start))
