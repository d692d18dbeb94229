-- module and package.seeall: nested module tables, the _M/_NAME/_PACKAGE fields, the
-- environment of the calling function, options, conflicts and callers that are not scripts.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

-- module('a.b.c') builds the nested tables and becomes the caller's environment.
local G = _G
local function define()
  module("a.b.c")
  x = 1
  return x
end
assert(define() == 1, "the module code ran")
local m = G.a.b.c
assert(type(G.a) == "table" and type(G.a.b) == "table" and type(m) == "table", "nested tables")
assert(m.x == 1 and G.x == nil, "globals of the module code go into the module")
assert(m._M == m and m._NAME == "a.b.c" and m._PACKAGE == "a.b.", "_M, _NAME and _PACKAGE")
assert(G.package.loaded["a.b.c"] == m, "package.loaded holds the module")
assert(G.getfenv(define) == m, "the calling function's environment is the module")
assert(G.getfenv(1) == G, "the main chunk keeps its environment")

-- Without package.seeall the module's code sees no globals; with it, it does.
local function isolated()
  module("iso")
  return print
end
assert(isolated() == nil, "no globals without seeall")
local function seeing()
  module("see", package.seeall)
  return print
end
assert(seeing() == print, "seeall gives access to the globals")
assert(getmetatable(see).__index == _G, "seeall sets __index to the globals")
assert(see._PACKAGE == "", "a name without dots has an empty _PACKAGE")

-- Options run in order with the module table as the only argument.
local calls = {}
local function opt(tag)
  return function(...) calls[#calls + 1] = {tag, select('#', ...), (...)} end
end
local function withOptions()
  module("opts", opt("first"), opt("second"))
end
withOptions()
assert(#calls == 2 and calls[1][1] == "first" and calls[2][1] == "second", "options in order")
assert(calls[1][2] == 1 and calls[1][3] == opts and calls[2][3] == opts, "each option gets the module")

-- A second module() call with the same name reuses the table and keeps _NAME.
opts._NAME = "renamed"
local function again() module("opts") y = 2 end
again()
assert(opts.y == 2 and opts._NAME == "renamed", "the existing module is reused")
-- An existing table in package.loaded is used as it is.
local pre = {}
package.loaded["given"] = pre
local function given() module("given") end
given()
assert(pre._NAME == "given" and pre._M == pre and rawget(_G, "given") == nil, "package.loaded's table is used")

-- seeall keeps an existing metatable.
local t = setmetatable({}, {__tostring = function() return "kept" end})
package.seeall(t)
assert(tostring(t) == "kept" and getmetatable(t).__index == _G, "seeall on a table with a metatable")
assert(select('#', package.seeall({})) == 0, "seeall returns nothing")

-- Failures.
conflict = 5
local cases = {
  {function() module("conflict.sub") end, "name conflict for module 'conflict.sub'"},
  {function() module() end, "bad argument #1 to 'module' (string expected, got no value)"},
  {function() package.seeall(1) end, "bad argument #1 to 'seeall' (table expected, got number)"},
}
check.rows("cases", cases, function(case, i)
  local msg = errorOf(case[1])
  assert(msg == case[2], "module failure " .. i .. ": " .. msg)
end)
local msg = errorOf(module, "fromc")
assert(msg == "'module' not called from a Lua function", "module called by a native function: " .. msg)

-- A module file loaded by require.
package.path = "./fixtures/?.lua"
local mf = require("modfile")
assert(mf.greet("you") == "hello you from modfile", "a module file's function")
assert(mf.local_print == print and mf._NAME == "modfile", "module file fields")
assert(package.loaded.modfile == mf and modfile == mf, "the module file registered itself")
