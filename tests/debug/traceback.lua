-- debug.traceback: the message forms, the start level, the line forms, and the shortening of
-- deep stacks (22 levels listed whole; from 23 on: 11 levels, "...", the last 10).

-- traceback called by level 1 of a recursion of depth n; returns the text.
local function tracebackAt(depth, ...)
  local args = {...}
  local function rec(n)
    if n == 1 then return debug.traceback(unpack(args)) end
    local r = rec(n - 1)
    return r  -- not a tail call: every level stays on the stack
  end
  local r = rec(depth)
  return r
end

local function lines(text)
  local t = {}
  for l in string.gmatch(text, "[^\n]+") do t[#t + 1] = l end
  return t
end

-- The levels below the recursion: tracebackAt, the main chunk, and the C entry.
local below = 3

-- With n levels in all the listing is whole up to 22 levels.
for _, depth in ipairs({1, 5, 22 - below}) do
  local l = lines(tracebackAt(depth))
  assert(l[1] == "stack traceback:", "header")
  assert(#l == 1 + depth + below, "depth " .. depth .. ": " .. #l - 1 .. " levels listed")
  for i = 2, #l do assert(l[i] ~= "\t...", "no shortening at depth " .. depth) end
end

-- 23 levels and more: levels 1 to 11, "...", the last 10.
for _, depth in ipairs({23 - below, 24 - below, 40, 200}) do
  local text = tracebackAt(depth)
  local l = lines(text)
  assert(#l == 1 + 11 + 1 + 10, "depth " .. depth .. ": " .. #l .. " lines")
  assert(l[13] == "\t...", "the marker after 11 levels at depth " .. depth)
  for i = 2, 12 do
    assert(string.find(l[i], "^\ttraceback.lua:%d+: in function 'rec'$"), "level line " .. i .. ": " .. l[i])
  end
  -- The last 10: the outermost recursion levels, then the three below.
  for i = 14, 20 do assert(string.find(l[i], "^\ttraceback.lua:%d+: in function 'rec'$"), "line " .. i) end
  assert(string.find(l[21], "in function 'tracebackAt'$") and string.find(l[22], "in main chunk$")
         and l[23] == "\t[C]: ?", "the last levels at depth " .. depth)
  assert(not string.find(text, "\n\t...\n", string.find(text, "\n\t...\n", 1, true) + 1, true), "one marker only")
end

-- The exact forms of the lines, messages and start levels.
local function f() return debug.traceback("msg") end
local line_f = debug.getinfo(f, "S").linedefined
local t = f()
assert(t == "msg\nstack traceback:\n\ttraceback.lua:" .. line_f .. ": in function 'f'\n\ttraceback.lua:" ..
           (line_f + 2) .. ": in main chunk\n\t[C]: ?", "exact traceback:\n" .. t)
assert(debug.traceback({}) ~= nil and type(debug.traceback({})) == "table", "a table message is returned")
local tbl = {}
assert(debug.traceback(tbl) == tbl, "the same table")
assert(debug.traceback(nil) == nil, "a nil message is returned unchanged")
assert(select('#', debug.traceback(tbl, 1)) == 1, "one result")
assert(string.find(debug.traceback(), "^stack traceback:\n\ttraceback.lua:%d+: in main chunk\n\t%[C%]: %?$"),
       "no message: " .. debug.traceback())
assert(string.find(debug.traceback(42), "^42\nstack traceback:\n"), "a number message")
assert(string.find(debug.traceback("m", 0), "^m\nstack traceback:\n\t%[C%]: in function 'traceback'\n"), "level 0")
assert(debug.traceback("m", 50) == "m\nstack traceback:", "a level beyond the stack")
assert(string.find(debug.traceback("m", "2"), "^m\nstack traceback:\n\t%[C%]: %?$"), "a numeric string level")
assert(string.find(debug.traceback("m", 1, "extra"), "^m\nstack traceback:\n\ttraceback.lua"), "extra arguments are ignored")
assert(string.find(debug.traceback("m", "x"), "^m\nstack traceback:\n\ttraceback.lua"), "a level that is no number")

-- Line forms: a function without a name, a tail call, a C function with a name.
local anon = function() return debug.traceback() end
t = select(2, pcall(anon))  -- called by a native function, so it has no name
assert(string.find(t, "^stack traceback:\n\ttraceback.lua:%d+: in function <traceback.lua:" ..
                      debug.getinfo(anon, "S").linedefined .. ">\n\t%[C%]: in function 'pcall'\n"),
       "a function without a name: " .. t)
local function tail() return debug.traceback() end
local function caller() return tail() end
t = caller()
assert(string.find(t, "^stack traceback:\n\ttraceback.lua:%d+: in function <traceback.lua:%d+>\n\t%(tail call%): %?\n"),
       "a tail call: " .. t)
t = select(2, xpcall(function() error("e") end, debug.traceback))
assert(string.find(t, "^traceback.lua:%d+: e\nstack traceback:\n\t%[C%]: in function 'error'\n"), "as a handler: " .. t)

-- Another thread: the start level is 0.
local co_line = debug.getinfo(1, "l").currentline + 1
local co = coroutine.create(function(x) coroutine.yield(x) end)
coroutine.resume(co, 1)
local co_level = "\n\ttraceback.lua:" .. co_line .. ": in function <traceback.lua:" .. co_line .. ">"
t = debug.traceback(co)
assert(t == "stack traceback:\n\t[C]: in function 'yield'" .. co_level, "a coroutine: " .. t)
t = debug.traceback(co, "msg", 1)
assert(t == "msg\nstack traceback:" .. co_level, "a coroutine from level 1: " .. t)
assert(debug.traceback(co, tbl) == tbl, "a coroutine with a table message")
assert(debug.traceback(coroutine.create(function() end)) == "stack traceback:", "a thread that has not run")
