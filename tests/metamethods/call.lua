-- "__call": calling a non-function calls the handler with the object inserted before the
-- call's own arguments; it works in every call form.
local check = dofile("../fixtures/check.lua")
local fails = check.fails

local seen
local callable = setmetatable({name = "obj"}, {__call = function(self, a, b, ...)
  seen = {self, a, b, select("#", ...)}
  return a + b, "second"
end})

local x, y = callable(1, 2, 3, 4)
assert(x == 3 and y == "second", "results of the handler")
assert(seen[1] == callable and seen[2] == 1 and seen[3] == 2 and seen[4] == 2, "object first, then the arguments")

-- Tail call, method call, vararg call, pcall, and use as an iterator.
local function tail(...) return callable(...) end
assert(tail(5, 6) == 11, "tail call of a callable")
local holder = {f = callable}
assert(holder.f(1, 1) == 2, "field call")
assert(select("#", callable(1, 2)) == 2, "all results")
local ok, v = pcall(callable, 10, 20)
assert(ok and v == 30, "pcall of a callable")
assert(callable(unpack({7, 8})) == 15, "open argument list")

-- Userdata and per-type handlers.
local p = newproxy(true)
getmetatable(p).__call = function(self, n) return self == p and n * 2 end
assert(p(21) == 42, "userdata handler")
debug.setmetatable(0, {__call = function(n, m) return n + m end})
local three = 3
assert(three(4) == 7, "number handler")
debug.setmetatable(0, nil)

-- A handler that is not a function is an error ("attempt to call").
local not_fn = setmetatable({}, {__call = {}})
fails("table handler is not callable", function() not_fn() end, "attempt to call upvalue 'not_fn' (a table value)")
fails("no handler", function() local plain = {}; plain() end, "attempt to call local 'plain' (a table value)")

-- Handlers see a fresh frame: errors inside report their own positions.
local erring = setmetatable({}, {__call = function() local z; return z.f end})
fails("error inside the handler", erring, "attempt to index local 'z' (a nil value)")
