-- select and unpack: counts, negative indices, ranges and their limits.
local check = dofile("../fixtures/check.lua")
local pack, same = check.pack, check.same

same("select('#')", pack(select('#')), {0})
same("select('#', nil, nil)", pack(select('#', nil, nil)), {2})
same("select(1, ...)", pack(select(1, 'a', 'b')), {'a', 'b'})
same("select(2, ...)", pack(select(2, 'a', 'b')), {'b'})
same("select(-1, ...)", pack(select(-1, 'a', 'b')), {'b'})
same("select(-2, ...)", pack(select(-2, 'a', 'b')), {'a', 'b'})
same("select(5, 'a')", pack(select(5, 'a')), {})
same("select('2', ...)", pack(select('2', 'a', 'b', 'c')), {'b', 'c'})
same("select('#x')", pack(select('#x', 1, 2)), {2})

for _, bad in ipairs({0, -3}) do
  local ok, msg = pcall(function() return select(bad, 'a') end)
  assert(not ok and msg:find("bad argument #1 to 'select' (index out of range)", 1, true),
         "select(" .. bad .. "): " .. tostring(msg))
end
local ok, msg = pcall(function() return select('x') end)
assert(not ok and msg:find("number expected, got string", 1, true), "select('x'): " .. tostring(msg))

same("unpack({}, 1, 0)", pack(unpack({}, 1, 0)), {})
same("unpack({1, 2, 3}, 2)", pack(unpack({1, 2, 3}, 2)), {2, 3})
same("unpack({1, 2, 3})", pack(unpack({1, 2, 3})), {1, 2, 3})
same("unpack with holes", pack(unpack({1, nil, 3}, 1, 3)), {1, nil, 3, n = 3})
same("unpack beyond", pack(unpack({1}, 0, 2)), {nil, 1, nil, n = 3})
same("unpack negative range", pack(unpack({}, -2, -1)), {nil, nil, n = 2})
same("unpack nil end", pack(unpack({7, 8}, 1, nil)), {7, 8})
-- unpack reads raw: __index is not consulted.
same("unpack raw", pack(unpack(setmetatable({}, {__index = function() return 1 end}), 1, 2)), {nil, nil, n = 2})

local limits = {
  {"1e8 results", function() return unpack({}, 1, 1e8) end},
  {"whole integer range", function() return unpack({}, -2147483648, 2147483647) end},
  {"range of 2^31", function() return unpack({}, 0, 2147483647) end},
}
check.rows("limits", limits, function(c)
  local ok, msg = pcall(c[2])
  assert(not ok and msg:find("too many results to unpack", 1, true), c[1] .. ": " .. tostring(msg))
end)
local ok, msg = pcall(function() return unpack(nil) end)
assert(not ok and msg:find("bad argument #1 to 'unpack' (table expected, got nil)", 1, true), tostring(msg))
