-- The search paths from LUA_PATH and LUA_CPATH: defaults, ";;" for the default, and "!" for the
-- directory of the running program. Each case runs the interpreter again with its own
-- environment.
local check = dofile("../fixtures/check.lua")

local exe = assert(arg and arg[-1], "the interpreter's path")
local function shell(cmd)
  local p = assert(io.popen(cmd))
  local out = p:read("*a")
  p:close()
  return out
end
-- "!" is the directory of the program file itself, links resolved.
local dir = assert(string.match(shell("readlink -f '" .. exe .. "'"), "^(.*)/[^/]*\n$"), "program directory")

local show = " -e 'io.write(package.path, \"\\n\", package.cpath)'"
local cases = {
  {"env -u LUA_PATH -u LUA_CPATH",
   "./?.lua;" .. dir .. "/lua/?.lua;" .. dir .. "/lua/?/init.lua;" .. dir .. "/?.lua;" .. dir .. "/?/init.lua\n" ..
   "./?.so;" .. dir .. "/?.so;" .. dir .. "/loadall.so"},
  {"env LUA_PATH='x/?.lua;;' LUA_CPATH='y/?.so'",
   "x/?.lua;./?.lua;" .. dir .. "/lua/?.lua;" .. dir .. "/lua/?/init.lua;" .. dir .. "/?.lua;" .. dir .. "/?/init.lua;\n" ..
   "y/?.so"},
  {"env LUA_PATH='!/a;;;;b' LUA_CPATH=''",
   dir .. "/a;" .. "./?.lua;" .. dir .. "/lua/?.lua;" .. dir .. "/lua/?/init.lua;" .. dir .. "/?.lua;" .. dir .. "/?/init.lua;" ..
   ";./?.lua;" .. dir .. "/lua/?.lua;" .. dir .. "/lua/?/init.lua;" .. dir .. "/?.lua;" .. dir .. "/?/init.lua;b\n"},
}
check.rows("cases", cases, function(case, i)
  local out = shell(case[1] .. " '" .. exe .. "'" .. show)
  assert(out == case[2], "paths case " .. i .. ":\n" .. out .. "\nexpected:\n" .. case[2])
end)
