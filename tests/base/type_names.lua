-- type() returns its names from a list made when the base library opens: every type gets its
-- name, the names are ordinary strings, and a list removed or spoilt through the registry
-- only makes the names afresh.
local check = dofile("../fixtures/check.lua")

local values = {
  {nil, "nil"}, {true, "boolean"}, {0, "number"}, {"", "string"}, {{}, "table"}, {print, "function"},
  {function() end, "function"}, {coroutine.create(function() end), "thread"}, {io.stdout, "userdata"},
  {newproxy(), "userdata"},
}
check.rows("names", values, function(case)
  local name = type(case[1])
  assert(name == case[2], "type of a " .. case[2] .. ": " .. tostring(name))
end)
assert(type(type(nil)) == "string", "a name is a string")
check.fails("no argument", function() return type() end, "bad argument #1 to 'type' (value expected)")

-- Spoiling the list in the registry.
local reg = debug.getregistry()
local key, list
for k, v in pairs(reg) do
  if type(v) == "table" and v[1] == "nil" and v[5] == "string" then key, list = k, v end
end
assert(key ~= nil, "the list of names is in the registry")
list[5] = 42
assert(type("x") == "string", "a spoilt entry")
reg[key] = "not a list"
assert(type(1) == "number" and type(nil) == "nil", "a spoilt list")
reg[key] = nil
assert(type({}) == "table", "a removed list")
reg[key] = list
list[5] = "string"
