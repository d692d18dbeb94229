-- debug.getinfo, getlocal/setlocal, getupvalue/setupvalue, getfenv/setfenv, the registry, and
-- metatables of any value. Functions that inspect a thread take it as an optional argument 1.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

-- Registration order of the library does not show, but every function is there.
for _, name in ipairs({"debug", "getfenv", "gethook", "getinfo", "getlocal", "getregistry", "getmetatable",
                       "getupvalue", "setfenv", "sethook", "setlocal", "setmetatable", "setupvalue", "traceback"}) do
  assert(type(debug[name]) == "function", "debug." .. name)
end

-- getinfo of a level.
local line = debug.getinfo(1, "l").currentline
assert(line == 13, "currentline of the call: " .. line)
local info = debug.getinfo(1)
assert(info.what == "main" and info.source == "@stack_info.lua" and info.short_src == "stack_info.lua", "main chunk info")
assert(info.currentline == 15 and info.linedefined == 0 and info.nups == 0, "main chunk lines")
assert(info.namewhat == "" and info.name == nil and type(info.func) == "function", "main chunk name and func")
assert(info.activelines == nil, "'L' is not in the default options")
info = debug.getinfo(1, "fL")
assert(type(info.func) == "function" and type(info.activelines) == "table"
       and info.activelines[debug.getinfo(1, "l").currentline] == true, "'f' and 'L' of a level")
assert(debug.getinfo(100) == nil, "a level without an activation")
local base = debug.getinfo(1, "l").currentline
local function named()
  local i = debug.getinfo(1, "nSl")
  return i
end
info = named()
assert(info.name == "named" and info.namewhat == "local" and info.what == "Lua", "a named local function")
assert(info.linedefined == base + 1 and info.lastlinedefined == base + 4 and info.currentline == base + 2,
       "function lines")
local count = 0
for _ in pairs(debug.getinfo(1, "l")) do count = count + 1 end
assert(count == 1, "only the groups asked for")
info = debug.getinfo("1", "S")
assert(info.what == "main", "a level as a numeric string")
info = debug.getinfo(0, "n")
assert(info.name == "getinfo" and info.namewhat == "field", "level 0 is getinfo itself")

-- A lost tail call: the record of a tail call, with no function and no lines.
local function tailInfo() return debug.getinfo(2, "SlnufL") end
local function tailCaller() return tailInfo() end
info = tailCaller()
assert(info.what == "tail" and info.short_src == "(tail call)" and info.currentline == -1, "a lost tail call")
assert(info.func == nil and info.activelines == nil and info.nups == 0, "a tail call has no function")

-- getinfo of a function.
info = debug.getinfo(print)
assert(info.what == "C" and info.short_src == "[C]" and info.source == "=[C]" and info.currentline == -1, "a C function")
assert(info.linedefined == -1 and info.func == print and info.nups == 0, "C function fields")
info = debug.getinfo(named, "SLf")
assert(info.func == named and info.linedefined == base + 1 and info.what == "Lua", "a script function")
local active = {}
for l in pairs(info.activelines) do active[#active + 1] = l end
table.sort(active)
assert(table.concat(active, ",") == (base + 2) .. "," .. (base + 3) .. "," .. (base + 4),
       "activelines: " .. table.concat(active, ","))
local up1, up2 = 1, 2
local function withUpvalues() return up1 + up2 end
assert(debug.getinfo(withUpvalues, "u").nups == 2, "nups")

-- Option errors.
local bad = {
  {function() return debug.getinfo(1, ">") end, "bad argument #2 to 'getinfo' (invalid option)"},
  {function() return debug.getinfo(1, ">S", print) end, "bad argument #2 to 'getinfo' (invalid option)"},
  {function() return debug.getinfo(print, "x") end, "bad argument #2 to 'getinfo' (invalid option)"},
  {function() return debug.getinfo(print, ">S") end, "bad argument #2 to 'getinfo' (invalid option)"},
  {function() return debug.getinfo({}) end, "bad argument #1 to 'getinfo' (function or level expected)"},
  {function() return debug.getinfo() end, "bad argument #1 to 'getinfo' (function or level expected)"},
  {function() return debug.getinfo(1, {}) end, "bad argument #2 to 'getinfo' (string expected, got table)"},
}
check.rows("bad", bad, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "getinfo error " .. i .. ": " .. m)
end)
-- The refused '>' with a level left the stack alone: the function argument is still usable.
local keep = print
pcall(debug.getinfo, 1, ">S", keep)
assert(keep == print and debug.getinfo(keep, "S").what == "C", "nothing was popped")

-- getinfo, getlocal and traceback of another thread shift the arguments by one.
local co_base = debug.getinfo(1, "l").currentline
local co = coroutine.create(function(a, b)
  local inside = a + b
  coroutine.yield(inside)
end)
coroutine.resume(co, 3, 4)
info = debug.getinfo(co, 1, "Slnf")
assert(info.what == "Lua" and info.currentline == co_base + 3 and type(info.func) == "function", "getinfo of a coroutine level")
assert(debug.getinfo(co, 0, "n").name == "yield", "level 0 of the coroutine is yield")
info = debug.getinfo(co, 1, "fL")
assert(type(info.func) == "function" and info.activelines[co_base + 3] == true, "'f' and 'L' across threads")
info = debug.getinfo(co, info.func, "fL")
assert(type(info.func) == "function" and info.activelines[co_base + 2] == true, "a function through a thread with 'fL'")
assert(debug.getinfo(co, 2) == nil, "no level 2 in the coroutine")
info = debug.getinfo(co, print, "Sf")
assert(info.what == "C" and info.func == print, "getinfo of a function through a thread")
local n, v = debug.getlocal(co, 1, 3)
assert(n == "inside" and v == 7, "getlocal of a coroutine: " .. tostring(n))
assert(debug.setlocal(co, 1, 1, 10) == "a", "setlocal of a coroutine")
assert(select(2, debug.getlocal(co, 1, 1)) == 10, "the coroutine's local changed")
coroutine.resume(co)

-- getlocal / setlocal
local function locals(x, y)
  local z = x * 2
  local names, values = {}, {}
  for i = 1, 10 do
    local name, value = debug.getlocal(1, i)
    if not name then break end
    names[#names + 1] = name
    values[#values + 1] = value
  end
  return names, values
end
local names, values = locals(5, "y")
assert(table.concat(names, ",") == "x,y,z,names,values,(for index),(for limit),(for step),i", "local names: " .. table.concat(names, ","))
assert(values[1] == 5 and values[2] == "y" and values[3] == 10, "local values")
assert(select('#', debug.getlocal(1, 1000)) == 1 and debug.getlocal(1, 1000) == nil, "no such local: one nil")
local function setter()
  local target = 1
  local name = debug.setlocal(1, 1, "changed")
  return name, target, debug.setlocal(1, 99, 0)
end
local sname, svalue, missing = setter()
assert(sname == "target" and svalue == "changed" and missing == nil, "setlocal")
-- Slots in use beyond the named locals are temporaries: here the left operand of "..".
local function temporaries(which)
  local a = 1
  return "pre" .. select(which, debug.getlocal(1, 3))
end
assert(temporaries(1) == "pre(*temporary)" and temporaries(2) == "prepre", "temporaries are named (*temporary)")
local errors = {
  {function() return debug.getlocal(50, 1) end, "bad argument #1 to 'getlocal' (level out of range)"},
  {function() return debug.getlocal(co, 50, 1) end, "bad argument #2 to 'getlocal' (level out of range)"},
  {function() return debug.getlocal(1) end, "bad argument #2 to 'getlocal' (number expected, got no value)"},
  {function() return debug.getlocal("x", 1) end, "bad argument #1 to 'getlocal' (number expected, got string)"},
  {function() return debug.setlocal(50, 1, 0) end, "bad argument #1 to 'setlocal' (level out of range)"},
  {function() return debug.setlocal(1, 1) end, "bad argument #3 to 'setlocal' (value expected)"},
}
check.rows("errors", errors, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "getlocal/setlocal error " .. i .. ": " .. m)
end)

-- getupvalue / setupvalue
local function counter()
  local c = 0
  return function() c = c + 1; return c end
end
local inc = counter()
inc()
n, v = debug.getupvalue(inc, 1)
assert(n == "c" and v == 1, "getupvalue")
assert(debug.setupvalue(inc, 1, 41) == "c" and inc() == 42, "setupvalue")
assert(select('#', debug.getupvalue(inc, 2)) == 0, "no upvalue 2: nothing")
assert(select('#', debug.setupvalue(inc, 2, 0)) == 0, "setupvalue 2: nothing")
assert(select('#', debug.getupvalue(print, 1)) == 0, "a native function: nothing")
assert(select('#', debug.setupvalue(print, 1, 0)) == 0, "setupvalue of a native function: nothing")
local upvalue_errors = {
  {function() return debug.getupvalue(inc) end, "bad argument #2 to 'getupvalue' (number expected, got no value)"},
  {function() return debug.getupvalue({}, 1) end, "bad argument #1 to 'getupvalue' (function expected, got table)"},
  {function() return debug.getupvalue({}) end, "bad argument #2 to 'getupvalue' (number expected, got no value)"},
  {function() return debug.setupvalue(inc, 1) end, "bad argument #3 to 'setupvalue' (value expected)"},
  {function() return debug.setupvalue({}, 1, 1) end, "bad argument #1 to 'setupvalue' (function expected, got table)"},
}
check.rows("upvalue_errors", upvalue_errors, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "upvalue error " .. i .. ": " .. m)
end)

-- getfenv / setfenv
local function envd() return marker end
local env = {marker = "from env"}
assert(debug.setfenv(envd, env) == envd, "setfenv returns the object")
assert(envd() == "from env" and debug.getfenv(envd) == env, "function environment")
assert(debug.getfenv(print) == _G, "a native function's environment")
assert(debug.getfenv(1) == nil and debug.getfenv("s") == nil, "values without an environment")
assert(debug.getfenv(co) == _G, "a thread's environment")
local ud = io.tmpfile()
local udenv = debug.getfenv(ud)
assert(type(udenv) == "table" and type(udenv.__close) == "function", "a userdata's environment")
debug.setfenv(ud, {__close = udenv.__close})
ud:close()
local fenv_errors = {
  {function() return debug.setfenv(1, {}) end, "'setfenv' cannot change environment of given object"},
  {function() return debug.setfenv(envd, 1) end, "bad argument #2 to 'setfenv' (table expected, got number)"},
  {function() return debug.setfenv(envd) end, "bad argument #2 to 'setfenv' (table expected, got no value)"},
}
check.rows("fenv_errors", fenv_errors, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "setfenv error " .. i .. ": " .. m)
end)

-- getregistry
local reg = debug.getregistry()
assert(type(reg) == "table" and reg._LOADED == package.loaded and reg["FILE*"] == getmetatable(io.stdout), "the registry")

-- getmetatable / setmetatable on any value.
assert(debug.getmetatable("").__index == string, "the string metatable")
local smt = debug.getmetatable("")
smt.__metatable = "locked"
assert(getmetatable("") == "locked" and debug.getmetatable("") == smt, "__metatable is not consulted")
smt.__metatable = nil
local cases = {
  {10, {__index = function(n, k) return k .. n end}, function(x) return x.tag end, 10, "tag10"},
  {true, {__index = {flag = "yes"}}, function(x) return x.flag end, false, "yes"},
  {nil, {__index = {field = "of nil"}}, function(x) return x.field end, nil, "of nil"},
  {print, {__index = {kind = "fn"}}, function(x) return x.kind end, print, "fn"},
}
check.rows("cases", cases, function(case, i)
  assert(debug.setmetatable(case[1], case[2]) == true, "setmetatable returns true, case " .. i)
  assert(debug.getmetatable(case[4]) == case[2], "the metatable is shared by the type, case " .. i)
  assert(case[3](case[4]) == case[5], "the metatable works, case " .. i)
  assert(debug.setmetatable(case[1], nil) == true and debug.getmetatable(case[4]) == nil, "removed, case " .. i)
end)
local tt = {}
local tmt = {__metatable = "hidden"}
debug.setmetatable(tt, tmt)
assert(debug.getmetatable(tt) == tmt and getmetatable(tt) == "hidden", "tables have their own")
assert(debug.getmetatable({}) == nil, "no metatable")
local mt_errors = {
  {function() return debug.setmetatable(1, 2) end, "bad argument #2 to 'setmetatable' (nil or table expected)"},
  {function() return debug.setmetatable(1) end, "bad argument #2 to 'setmetatable' (nil or table expected)"},
  {function() return debug.getmetatable() end, "bad argument #1 to 'getmetatable' (value expected)"},
}
check.rows("mt_errors", mt_errors, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "metatable error " .. i .. ": " .. m)
end)
