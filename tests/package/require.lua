-- require: the four searchers, the not-found message, package.loaded, the loading sentinel,
-- preload, custom loaders, and the load errors of script modules.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

-- The package table and its fields.
assert(package.loaded == debug.getregistry()._LOADED, "package.loaded is the registry's _LOADED")
for _, lib in ipairs({"_G", "package", "table", "io", "os", "string", "math", "debug", "coroutine"}) do
  assert(package.loaded[lib] == _G[lib], "package.loaded." .. lib)
end
assert(package.config == "/\n;\n?\n!\n-", "package.config")
assert(type(package.preload) == "table" and next(package.preload) == nil, "preload starts empty")
assert(#package.loaders == 4, "four searchers")
for i = 1, 4 do
  assert(type(package.loaders[i]) == "function", "searcher " .. i)
  assert(debug.getfenv(package.loaders[i]) == package, "the searchers see the package table")
end
assert(debug.getfenv(require) == package and debug.getfenv(module) == package, "require and module see it too")

package.path = "./fixtures/?.lua"
package.cpath = "./fixtures/?.none"

-- A found module: its chunk gets the name, the result lands in package.loaded.
local m = require("plain")
assert(type(m) == "table" and m.name == "plain" and m.args == 1, "the loader gets the name only")
assert(package.loaded.plain == m, "package.loaded holds the module")
assert(require("plain") == m and loads_of_plain == 1, "a second require does not load again")
package.loaded.plain = false
assert(require("plain") ~= m and loads_of_plain == 2, "a false entry loads again")

-- A module that returns nothing gives true, stored in package.loaded.
assert(require("nothing") == true and package.loaded.nothing == true, "no result gives true")
assert(require("nothing") == true and loads_of_nothing == 1, "loaded once")
-- A module that sets package.loaded itself keeps that value.
assert(require("setsloaded") == "set by the module", "the module's own package.loaded entry")

-- Dots in names become directory separators.
package.path = "./fixtures/?/init.lua"
assert(require("deep.pkg") == "init of deep.pkg", "a dotted name through ?/init.lua")

-- The not-found message: preload, every template of path, every template of cpath; runs of
-- ';' are skipped.
package.path = ";;./fixtures/?.lua;;./nowhere/?.x;"
package.cpath = "./none/?.so;;"
local msg = errorOf(require, "no.such")
assert(msg == "module 'no.such' not found:" ..
             "\n\tno field package.preload['no.such']" ..
             "\n\tno file './fixtures/no/such.lua'" ..
             "\n\tno file './nowhere/no/such.x'" ..
             "\n\tno file './none/no/such.so'" ..
             "\n\tno file './none/no.so'", "not-found message: " .. msg)
msg = errorOf(require, "nosuch")
assert(msg == "module 'nosuch' not found:" ..
             "\n\tno field package.preload['nosuch']" ..
             "\n\tno file './fixtures/nosuch.lua'" ..
             "\n\tno file './nowhere/nosuch.x'" ..
             "\n\tno file './none/nosuch.so'", "the all-in-one searcher adds nothing without a dot: " .. msg)
-- Called from script code the message carries the caller's position.
local ok, full = pcall(function() require("nosuch") end)
assert(string.find(full, "^require.lua:%d+: module 'nosuch' not found:"), "position prefix: " .. full)
package.path = "./fixtures/?.lua"
package.cpath = ""

-- Preload comes first, and its loader gets the name.
package.preload.pre = function(...) return {from = "preload", args = {...}} end
package.preload.plain = function() return "preloaded plain" end
m = require("pre")
assert(m.from == "preload" and m.args[1] == "pre" and #m.args == 1, "preload loader")
package.loaded.plain = nil
assert(require("plain") == "preloaded plain", "preload wins over the path")
package.preload.plain = nil

-- The loading sentinel: a module requiring itself, and every later require after an error.
msg = errorOf(require, "selfloop")
assert(msg == "loop or previous error loading module 'selfloop'", "self require: " .. msg)
msg = errorOf(require, "raises")
assert(msg == "raised while loading", "an error in the chunk propagates: " .. msg)
msg = errorOf(require, "raises")
assert(msg == "loop or previous error loading module 'raises'", "previous error: " .. msg)
assert(type(package.loaded.raises) == "userdata", "the sentinel stays in package.loaded")
package.loaded.raises = nil
msg = errorOf(require, "raises")
assert(msg == "raised while loading", "clearing the entry allows a new attempt")

-- A compile error in a found file is raised at once with the file name.
msg = errorOf(require, "broken")
assert(string.find(msg, "^error loading module 'broken' from file './fixtures/broken.lua':\n\t" ..
                        "%./fixtures/broken%.lua:2: "), "load error: " .. msg)
assert(package.loaded.broken == nil, "a module that failed to compile is not marked")

-- Custom loaders: strings (and numbers) join the message, other results are dropped, the
-- first function wins.
local saved = package.loaders
package.loaders = {
  function(name) return "\n\tfirst " .. name end,
  function() return 42 end,
  function() return {} end,
  function() end,
}
msg = errorOf(require, "custom")
assert(msg == "module 'custom' not found:\n\tfirst custom42", "custom loader messages: " .. msg)
package.loaders[5] = function(name) return function(n, extra) return {n = n, extra = extra} end end
m = require("custom")
assert(m.n == "custom" and m.extra == nil, "a custom loader")
package.loaders = "not a table"
msg = errorOf(require, "other")
assert(msg == "'package.loaders' must be a table", "loaders check: " .. msg)
package.loaders = saved
-- The searchers' own checks.
local preload = package.preload
package.preload = 1
msg = errorOf(require, "other")
assert(msg == "'package.preload' must be a table", "preload check: " .. msg)
package.preload = preload
package.path = {}
msg = errorOf(require, "other")
assert(msg == "'package.path' must be a string", "path check: " .. msg)
package.path = 5  -- a number converts
msg = errorOf(require, "other")
assert(string.find(msg, "\n\tno file '5'", 1, true), "a numeric path: " .. msg)
package.path = "./fixtures/?.lua"
package.cpath = true
msg = errorOf(require, "other")
assert(msg == "'package.cpath' must be a string", "cpath check: " .. msg)
package.cpath = ""

-- The searchers read the table they were opened with, not the global 'package'.
local real = package
package = {path = "./nowhere/?.lua", loaders = {}, preload = {}}
assert(require("nothing") == true, "already loaded")
real.loaded.plain = nil
real.preload.plain = nil
m = require("plain")
assert(type(m) == "table" and m.name == "plain", "require ignores a replaced global package")
package = real

-- require checks its argument.
msg = errorOf(function() return require() end)
assert(msg == "bad argument #1 to 'require' (string expected, got no value)", "require(): " .. msg)
