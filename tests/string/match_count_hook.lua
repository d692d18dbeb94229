-- Regression: a count hook never ran while one pattern match backtracked exponentially, so a
-- script stuck in string.find could not be stopped. The matcher reports its steps to the count
-- hook; each case below would otherwise run for hours.
local check = dofile("../fixtures/check.lua")

local subject = string.rep("a", 40)
local pathological = string.rep("a?", 40) .. subject

-- Every matcher entry point, each with the pathological pattern.
local entries = {
  {"find", function() return string.find(subject, pathological) end},
  {"match", function() return string.match(subject, pathological) end},
  {"gmatch", function() return string.gmatch(subject, pathological)() end},
  {"gsub", function() return string.gsub(subject, pathological, "x") end},
}

check.rows("entries", entries, function(entry)
  local name, run = entry[1], entry[2]
  local calls, events, running = 0, {}, nil
  debug.sethook(function(event)
    calls = calls + 1
    events[event] = true
    running = running or debug.getinfo(2, "n").name
    if calls == 3 then error("stopped by the hook", 0) end
  end, "", 1000)
  -- The hook goes before any check can fail, so that it cannot stop the rows after this one.
  local stopped, why = pcall(check.fails, name .. " stopped by the count hook", run, "stopped by the hook")
  debug.sethook()
  assert(stopped, why)
  assert(calls == 3, name .. ": hook calls " .. calls)
  assert(events.count and not events.line and not events.call, name .. ": only count events")
  -- The first report comes from inside the matcher, with the library function running.
  assert(running == name or running == nil and name == "gmatch", name .. ": running " .. tostring(running))
end)

-- A hook may not yield from inside the matcher: the match cannot be continued.
local co = coroutine.create(function()
  debug.sethook(function() coroutine.yield() end, "", 1)
  return string.find(subject, pathological)
end)
local ok, msg = coroutine.resume(co)
assert(not ok, "yield from the matcher's hook: no error")
check.has("yield from the matcher's hook", msg, "attempt to yield across metamethod/C-call boundary")

-- Without a hook, and after a hook stopped a match, ordinary matches are unchanged.
check.same("plain find", check.pack(string.find(subject, "a?a?" .. string.rep("a", 38))), check.pack(1, 40))
debug.sethook(function() end, "", 1)
check.same("find under a count hook", check.pack(string.find("xxaab", "(a+)b")), check.pack(3, 5, "aa"))
check.same("gsub under a count hook", check.pack(string.gsub("abcabc", "b", "-")), check.pack("a-ca-c", 2))
debug.sethook()
