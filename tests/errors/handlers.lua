-- Message handlers of xpcall: they receive the message with its position, run before the
-- stack is unwound, and their result replaces the error value. A failing or missing handler
-- gives "error in error handling".
local check = dofile("../fixtures/check.lua")

local function fails()
  local t
  return t.x
end
local this_line = debug.getinfo(fails, "S").linedefined + 2  -- the line of "return t.x"

local cases = {
  {"handler sees the message", function(m) return "handled: " .. m end,
   "handled: " .. debug.getinfo(1, "S").short_src .. ":" .. this_line .. ": attempt to index local 't' (a nil value)"},
  {"handler result replaces the value", function() return 42 end, 42},
  {"only the first result is kept", function() return 1, 2 end, 1},
  {"handler returning nothing", function() end, nil},
  {"handler that fails", function() error("again") end, "error in error handling"},
  {"handler that fails with a run-time error", function(m) return m .. {} end, "error in error handling"},
  {"handler that is not a function", 42, "error in error handling"},
}
check.rows("cases", cases, function(c)
  local results = {xpcall(fails, c[2])}
  assert(results[1] == false, c[1] .. ": xpcall succeeded")
  assert(results[2] == c[3], c[1] .. ": got " .. tostring(results[2]))
  assert(#results <= 2, c[1] .. ": extra results")
end)

-- The handler runs on top of the failing frame: level 2 is the function that raised.
local seen_line, seen_name
xpcall(fails, function(m)
  local info = debug.getinfo(2, "l")
  seen_line = info.currentline
  return m
end)
assert(seen_line == this_line, "handler sees the failing frame, got line " .. tostring(seen_line))

-- A handler may use protected calls of its own.
local ok, v = xpcall(fails, function(m)
  local ok2, inner = pcall(error, "inner", 0)
  return inner
end)
assert(not ok and v == "inner", "pcall inside a handler: " .. tostring(v))

-- xpcall without an error returns the function's results.
local r = {xpcall(function() return 1, 2 end, print)}
assert(r[1] == true and r[2] == 1 and r[3] == 2, "no error")

-- A traceback handler gets the position and a listing.
local ok5, tb = xpcall(fails, debug.traceback)
assert(not ok5 and tb:find("attempt to index local 't' %(a nil value%)\nstack traceback:\n"), "traceback: " .. tostring(tb))

-- Inside a coroutine the handler works the same way.
local co = coroutine.create(function()
  return xpcall(fails, function(m) return "co: " .. m:match("attempt.*") end)
end)
local okc, okx, vx = coroutine.resume(co)
assert(okc and okx == false and vx == "co: attempt to index local 't' (a nil value)", "coroutine: " .. tostring(vx))

print("ok")
-- expect: ok
