-- Recursive calls.
local n = tonumber(arg and arg[1]) or 30
local function fib(k) if k < 2 then return k end return fib(k - 1) + fib(k - 2) end
print(fib(n))
