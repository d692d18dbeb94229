-- print: tabs between values, the global tostring, and the check of its result.
print(1, nil, true)
print()
print("a", 2.5, 1e100, "")
print(setmetatable({}, {__tostring = function() return "custom" end}))
local saved = tostring
tostring = function(v) return "<" .. saved(v) .. ">" end
print("x", 1)
tostring = function() return {} end
local ok, msg = pcall(print, 1)
tostring = saved
print(ok, msg)
tostring = function() return 7 end
print("number results are fine")
tostring = saved
-- expect: 1	nil	true
-- expect: 
-- expect: a	2.5	1e+100	
-- expect: custom
-- expect: <x>	<1>
-- expect: false	'tostring' must return a string to 'print'
-- expect: 7
