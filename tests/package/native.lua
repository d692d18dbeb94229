-- Native modules: require through the native and all-in-one searchers, errors raised through a
-- C frame, package.loadlib and its "open"/"init" failures. The test module's directory comes
-- from LUA_CPATH ("<dir>/?.so").
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

local template = assert(string.match(package.cpath, "^[^;]*/%?%.so"), "LUA_CPATH names the test module: " .. package.cpath)
local libdir = string.match(template, "^(.*)/%?%.so$")
local libpath = libdir .. "/testmod.so"
package.path = ""

-- require "testmod": luaopen_testmod registers the global table and returns it.
local tm = require("testmod")
assert(type(tm) == "table" and tm == testmod and package.loaded.testmod == tm, "native module loaded")
assert(tm.add(2, 3) == 5, "a native function")
assert(type(debug.getregistry()["LOADLIB: " .. libpath]) == "userdata", "the library handle is in the registry")

-- Errors raised inside the C module unwind through its frame to pcall.
local ok, msg = pcall(tm.fail, 7)
assert(not ok and msg == "failed in C with 7", "error through a C frame: " .. tostring(msg))
ok, msg = pcall(function() tm.fail(8) end)
assert(not ok and string.find(msg, "^native.lua:%d+: failed in C with 8$"), "with the caller's position: " .. msg)
msg = errorOf(function() return tm.add("x", 1) end)
assert(msg == "bad argument #1 to 'add' (number expected, got string)", "argument check inside the module: " .. msg)
for i = 1, 100 do assert(not pcall(tm.fail, i)) end
assert(tm.add(1, 1) == 2, "the state is sound after many unwinds")

-- The all-in-one searcher: testmod.sub is luaopen_testmod_sub inside testmod.so.
local sub = require("testmod.sub")
assert(type(sub) == "table" and sub.name == "sub", "all-in-one searcher")
msg = errorOf(require, "testmod.nosuch")
assert(msg == "module 'testmod.nosuch' not found:" ..
             "\n\tno field package.preload['testmod.nosuch']" ..
             "\n\tno file '" .. libdir .. "/testmod/nosuch.so'" ..
             "\n\tno module 'testmod.nosuch' in file '" .. libpath .. "'", "missing entry point: " .. msg)

-- package.loadlib
local f = package.loadlib(libpath, "luaopen_testmod_sub")
assert(type(f) == "function" and f().name == "sub", "loadlib gives the entry point")
local r, text, where = package.loadlib("missing-library.so", "f")
assert(r == nil and where == "open", "a missing library: " .. tostring(where))
assert(text == "missing-library.so: cannot open shared object file: No such file or directory", "open message: " .. tostring(text))
r, text, where = package.loadlib(libpath, "no_such_function")
assert(r == nil and where == "init", "a missing function: " .. tostring(where))
assert(text == libpath .. ": undefined symbol: no_such_function", "init message: " .. tostring(text))
msg = errorOf(function() return package.loadlib(libpath) end)
assert(msg == "bad argument #2 to 'loadlib' (string expected, got no value)", "loadlib arguments: " .. msg)

-- Copies of the library under other names: "v2-name" loads luaopen_name, a library without the
-- entry point and a file that is no library are load errors.
local src = assert(io.open(libpath, "rb"))
local image = src:read("*a")
src:close()
local scratch = os.tmpname()
local copies = {}
local function copy(name, bytes)
  local path = scratch .. "-" .. name .. ".so"
  local out = assert(io.open(path, "wb"))
  out:write(bytes)
  out:close()
  copies[#copies + 1] = path
  return path
end
local v2 = copy("v2-testmod", image)
local other = copy("other", image)
local junk = copy("junk", "not a shared library")
package.cpath = scratch .. "-?.so"
-- The copy is a separate library: its luaopen_testmod registers into the existing global table.
assert(require("v2-testmod") == testmod, "v2-testmod loads luaopen_testmod")
assert(type(debug.getregistry()["LOADLIB: " .. v2]) == "userdata", "the copy has its own handle")
msg = errorOf(require, "other")
assert(msg == "error loading module 'other' from file '" .. other .. "':\n\t" ..
             other .. ": undefined symbol: luaopen_other", "no entry point: " .. msg)
msg = errorOf(require, "junk")
assert(string.find(msg, "error loading module 'junk' from file '" .. junk .. "':\n\t" .. junk .. ": ", 1, true) == 1,
       "not a library: " .. msg)
msg = errorOf(require, "junk.part")
assert(string.find(msg, "error loading module 'junk.part' from file '" .. junk .. "':\n\t", 1, true) == 1,
       "all-in-one searcher with a library that does not load: " .. msg)
-- The native searcher maps dots to directories and to '_' in the entry point: a.b is a/b.so
-- with luaopen_a_b.
assert(os.execute("mkdir '" .. scratch .. "-nested'") == 0)
local nested_path = scratch .. "-nested/testmod.so"
local out = assert(io.open(nested_path, "wb"))
out:write(image)
out:close()
copies[#copies + 1] = nested_path
msg = errorOf(require, "nested.testmod")
assert(msg == "error loading module 'nested.testmod' from file '" .. nested_path .. "':\n\t" ..
             nested_path .. ": undefined symbol: luaopen_nested_testmod", "dots in the entry point: " .. msg)
for _, path in ipairs(copies) do assert(os.remove(path)) end
assert(os.remove(scratch .. "-nested"))
assert(os.remove(scratch))

-- The library finaliser takes only library handles: not other values, not a light userdata
-- that shares the metatable.
local gc = debug.getregistry()._LOADLIB.__gc
msg = errorOf(gc, {})
assert(msg == "bad argument #1 to '?' (_LOADLIB expected, got table)", "finaliser argument: " .. msg)
debug.sethook(function() end, "c")
debug.sethook()
local light
for k in pairs(debug.getregistry()) do
  if type(k) == "userdata" and debug.getfenv(k) == nil then light = k end  -- a light userdata has no environment
end
assert(light, "a light userdata in the registry")
debug.setmetatable(light, debug.getregistry()._LOADLIB)
msg = errorOf(gc, light)
debug.setmetatable(light, nil)
assert(msg == "bad argument #1 to '?' (_LOADLIB expected, got userdata)", "light userdata to the finaliser: " .. msg)
