-- Line and count hooks that are set or removed while a function runs (by a call in straight-line
-- code, inside an "__index" function in the middle of an expression, by the hook itself) take
-- effect from the very next instruction; one set inside a coroutine stays with the coroutine.
local log = {}
local function record(event, line) log[#log + 1] = event .. ":" .. tostring(line) end
local function counted() log[#log + 1] = "count" end
local function taken()
  local text = table.concat(log, " ")
  log = {}
  return text
end

local function straight()
  local a = 1
  debug.sethook(record, "l")
  local b = a + 1
  local c = b * 2
  debug.sethook()
  return c
end

local proxy = setmetatable({}, {__index = function() debug.sethook(counted, "", 1) return 5 end})
local function viaIndex()
  local x = proxy.field + 1
  local y = x * 3
  debug.sethook()
  return y
end

local events = 0
local function once(event, line)
  events = events + 1
  record(event, line)
  if events == 3 then debug.sethook() end
end
local function selfRemoving()
  local s = 0
  debug.sethook(once, "l")
  for i = 1, 5 do
    s = s + i
  end
  return s
end

local co = coroutine.create(function() debug.sethook(record, "l", 3) coroutine.yield() end)
local function fromCoroutine()
  coroutine.resume(co)
  local p = 1
  local q = p + 2
  debug.sethook()
  return q
end

local cases = {
  {"set by a call", straight, 4, "line:16 line:17 line:18"},
  {"set inside __index", viaIndex, 18, "count count count count count count count"},
  {"removed by the hook", selfRemoving, 15, "line:39 line:40 line:39"},
  {"set inside a coroutine", fromCoroutine, 3, "count:nil"},
}
for _, c in ipairs(cases) do
  local result = c[2]()
  assert(result == c[3], c[1] .. ": result " .. tostring(result))
  local got = taken()
  assert(got == c[4], c[1] .. ": " .. got)
end
assert(debug.gethook() == nil, "no hook left")
