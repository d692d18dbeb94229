-- examples/hello.lua: a first taste of the language and its additions.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

local squares = {}
for i = 1, 10 do
  if i % 2 == 0 then continue end
  squares[#squares + 1] = i * i
end

print("Hello from Playpen!")
print("fib(20) = " .. fib(20))
print("odd squares: " .. table.concat(squares, ", "))
print("0xF0 | 0x0F = " .. (0xF0 | 0x0F))
local name = "world"
print("interpolated: \$name\!")
