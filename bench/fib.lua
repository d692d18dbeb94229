-- bench/fib.lua: recursive calls (script-to-script calls and returns, small integer arithmetic).
local start = os.clock()
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local sum = 0
for i = 1, 5 do sum = sum + fib(27) end
print("checksum: " .. sum)
print(string.format("time: %.3f", os.clock() - start))
