-- getfenv and setfenv: functions, levels, level 0 and their errors.
local check = dofile("../fixtures/check.lua")
local has = check.has

local G = _G
assert(getfenv() == G, "getfenv() is the caller's environment")
assert(getfenv(1) == G, "level 1")
assert(getfenv(0) == G, "level 0 is the thread's globals")
assert(getfenv(print) == G, "native functions report the globals")
assert(_G._G == _G and _VERSION == "Lua 5.1", "_G and _VERSION")

local function f() return x end
local env = {x = "from env"}
assert(setfenv(f, env) == f, "setfenv returns the function")
assert(getfenv(f) == env and f() == "from env", "the new environment applies")

-- Levels select running functions.
local function inner()
  local e = getfenv(2)
  return e
end
local function outer()
  local e = inner()
  return e
end
local outer_env = {getfenv = getfenv}
setfenv(outer, outer_env)
assert(outer() == outer_env, "level 2 is the caller")

local function set_caller()
  setfenv(2, {marker = true, getfenv = G.getfenv})
end
local function victim()
  set_caller()
  return getfenv(1).marker
end
assert(victim() == true, "setfenv at level 2 changes the caller")

-- Level 0 replaces the thread's globals and returns nothing.
local co = coroutine.create(function()
  local mine = {G = G}
  assert(select('#', setfenv(0, mine)) == 0, "setfenv(0, t) returns nothing")
  return G.getfenv(0) == mine
end)
local ok, same = coroutine.resume(co)
assert(ok and same, "setfenv(0) inside a coroutine: " .. tostring(same))
assert(getfenv(0) == G, "the main thread keeps its globals")

local errors = {
  {"negative level", function() getfenv(-1) end, "bad argument #1 to 'getfenv' (level must be non-negative)"},
  {"invalid level", function() getfenv(100) end, "bad argument #1 to 'getfenv' (invalid level)"},
  {"bad type", function() getfenv("x") end, "bad argument #1 to 'getfenv' (number expected, got string)"},
  {"setfenv needs a table", function() setfenv(f, 1) end, "bad argument #2 to 'setfenv' (table expected, got number)"},
  {"setfenv needs a level", function() setfenv(nil, {}) end, "bad argument #1 to 'setfenv' (number expected, got nil)"},
  {"native function", function() setfenv(print, {}) end, "'setfenv' cannot change environment of given object"},
  {"invalid level for setfenv", function() setfenv(50, {}) end, "bad argument #1 to 'setfenv' (invalid level)"},
}
check.rows("errors", errors, function(c)
  local ok, msg = pcall(c[2])
  assert(not ok, c[1] .. ": no error")
  has(c[1], msg, c[3])
end)

-- A tail call leaves no function at its level.
local function tail_env()
  local e = getfenv(2)
  return e
end
local function tailer()
  return tail_env()
end
local ok2, msg2 = pcall(tailer)
assert(not ok2, "tail call level")
has("tail call", msg2, "no function environment for tail call at level 2")

-- The base library's table is recorded as a loaded module, like the coroutine library.
if package then
  assert(package.loaded._G == _G, "package.loaded._G is the global table")
  assert(package.loaded.coroutine == coroutine, "package.loaded.coroutine")
end
