-- debug.sethook / debug.gethook: masks, counts, the events and lines the hook function
-- receives, per-thread hooks, and turning hooks off.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

-- No hook at first.
local h, mask, count = debug.gethook()
assert(h == nil and mask == "" and count == 0, "no hook at start")

-- A line hook receives "line" and the line number.
local events = {}
local function record(event, line) events[#events + 1] = {event, line} end
local first = debug.getinfo(1, "l").currentline + 2
debug.sethook(record, "l")
local a = 1
local b = 2
debug.sethook()
assert(#events >= 3, "line events: " .. #events)
for i = 1, 3 do
  assert(events[i][1] == "line" and events[i][2] == first + i - 1, "line event " .. i .. ": " .. tostring(events[i][2]))
end

-- gethook while a hook is set: the function, the mask letters in the order c, r, l, the count.
local masks = {
  {"l", 0, "l"}, {"c", 0, "c"}, {"r", 0, "r"}, {"lrc", 0, "crl"}, {"crl", 5, "crl"},
  {"", 7, ""}, {"xyz l", 0, "l"}, {"cc", 0, "c"},
}
check.rows("masks", masks, function(case, i)
  debug.sethook(record, case[1], case[2])
  local fh, fm, fc = debug.gethook()
  debug.sethook()
  assert(fh == record and fm == case[3] and fc == case[2], "gethook case " .. i .. ": " .. fm .. " " .. fc)
end)
h, mask, count = debug.gethook()
assert(h == nil and mask == "" and count == 0, "debug.sethook() turns hooks off")
debug.sethook(nil, "l")
h, mask, count = debug.gethook()
assert(h == nil and mask == "" and count == 0, "a nil hook turns hooks off")

-- Call and return events, with nil for the line (no current line in a native function).
events = {}
local function callee() return 1 end
debug.sethook(record, "cr")
callee()
debug.sethook()
local seen = {}
for _, e in ipairs(events) do seen[#seen + 1] = e[1] .. ":" .. tostring(e[2]) end
local text = table.concat(seen, " ")
-- The return from sethook, the call and return of callee, the call of sethook.
assert(text == "return:nil call:nil return:nil call:nil", "call/return events: " .. text)
-- Calls into a native function: the line argument is nil.
events = {}
debug.sethook(record, "c")
math.abs(1)
debug.sethook()
assert(events[1][1] == "call" and events[1][2] == nil and events[2][1] == "call", "native call events")

-- Tail calls report "tail return".
events = {}
local function leaf() return 1 end
local function tailer() return leaf() end
debug.sethook(record, "r")
tailer()
debug.sethook()
seen = {}
for _, e in ipairs(events) do seen[#seen + 1] = e[1] end
text = table.concat(seen, ",")
assert(string.find(text, "tail return", 1, true), "tail return event: " .. text)

-- Count hooks: "count" events, the line is the current line.
local counted = 0
local lastline
debug.sethook(function(event, line)
  assert(event == "count", "count event name")
  counted = counted + 1
  lastline = line
end, "", 10)
for i = 1, 1000 do end
debug.sethook()
assert(counted > 50 and lastline == nil, "count events: " .. counted .. ", line " .. tostring(lastline))

-- Hooks are per thread: a coroutine without its own hook runs unhooked; one with a hook
-- set through the thread argument runs hooked, and gethook(co) reports it.
local lines_main, lines_co = 0, 0
local co = coroutine.create(function() for i = 1, 3 do local _ = i end coroutine.yield() end)
debug.sethook(function() lines_main = lines_main + 1 end, "l")
coroutine.resume(co)
debug.sethook()
assert(lines_main > 0, "the main thread was hooked")
local co2 = coroutine.create(function() for i = 1, 3 do local _ = i end end)
local co_hook = function() lines_co = lines_co + 1 end
debug.sethook(co2, co_hook, "l")
h, mask = debug.gethook(co2)
assert(h == co_hook and mask == "l", "gethook of the thread")
assert(debug.gethook() == nil, "the running thread stays unhooked")
lines_main = 0
coroutine.resume(co2)
assert(lines_co >= 3, "the coroutine's hook ran: " .. lines_co)
debug.sethook(co2)
assert(debug.gethook(co2) == nil, "the thread's hook is off")

-- An error in a hook propagates like an error of the hooked code.
local ok, msg = pcall(function()
  debug.sethook(function() debug.sethook() error("from the hook", 0) end, "l")
  local x = 1
end)
debug.sethook()
assert(not ok and msg == "from the hook", "hook errors propagate: " .. tostring(msg))

-- The hook sees the hooked function at level 2.
local where
debug.sethook(function() where = debug.getinfo(2, "n").name; debug.sethook() end, "c")
local function target() end
target()
assert(where == "target", "the hooked function is level 2 of the hook: " .. tostring(where))

-- Argument checks.
local bad = {
  {function() debug.sethook(record) end, "bad argument #2 to 'sethook' (string expected, got no value)"},
  {function() debug.sethook(1, "l") end, "bad argument #1 to 'sethook' (function expected, got number)"},
  {function() debug.sethook(record, "l", "x") end, "bad argument #3 to 'sethook' (number expected, got string)"},
  {function() debug.sethook(co2, 1, "l") end, "bad argument #2 to 'sethook' (function expected, got number)"},
}
check.rows("bad", bad, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "sethook error " .. i .. ": " .. m)
end)
assert(debug.gethook() == nil, "failed calls installed nothing")
