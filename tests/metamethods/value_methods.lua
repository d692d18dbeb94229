-- Method calls on string values and full userdata (v:name(...)) through their metatables,
-- whatever "__index" holds: a table (the string library, a class), a table with a chain of its
-- own, a function handler, another value or nothing (the indexing errors), and changes between
-- calls; plus the argument numbering and error texts of library functions called as methods.

local check = dofile("../fixtures/check.lua")
local pack = check.pack

-- check.same without string methods (its message is built with them, and they are replaced
-- below): the results must equal want (a list without holes, or with n).
local function same(name, got, want)
  local n = want.n or #want
  assert(got.n == n, name)
  for i = 1, n do assert(got[i] == want[i], name) end
end

-- check.fails without string methods, for the same reason.
local function fails(name, f, want)
  local ok, msg = pcall(f)
  assert(not ok, name .. ": no error raised")
  assert(type(msg) == "string" and string.sub(msg, -string.len(want)) == want, name .. ": wrong message: " .. tostring(msg))
end

local smt = debug.getmetatable("")
local library = smt.__index
assert(library == string, "the string library is the handler")

same("library method", pack(("abc"):upper()), {"ABC"})
same("method with arguments", pack(("hello"):byte(2, 4)), {101, 108, 108})
same("method of a number-like string", pack(("12"):rep(2)), {"1212"})
same("absent method is nil", pack(("x").nothing), {n = 1})
fails("calling an absent method", function() return ("x"):nothing() end,
  "attempt to call method 'nothing' (a nil value)")

-- A handler table with a chain of its own: the method is found further down, a function at the
-- end of the chain receives the table it belongs to.
local base = {shout = function(s) return string.upper(s) .. "!" end}
local ext = setmetatable({}, {__index = base})
smt.__index = ext
same("method down the handler's chain", pack(("hey"):shout()), {"HEY!"})
local seen
setmetatable(base, {__index = function(t, k) seen = t; return function(s) return k .. ":" .. s end end})
same("function at the chain's end", pack(("v"):anything()), {"anything:v"})
assert(seen == base, "the function receives the table of the chain")

-- A function handler receives the string itself.
smt.__index = function(s, k) return function(self, x) return s .. k .. tostring(x) .. tostring(self == s) end end
same("function handler", pack(("ab"):cd(1)), {"abcd1true"})

-- A handler that is neither a table nor a function is indexed in turn: a string indexes through
-- the same metatable again.
smt.__index = "other"
fails("a string handler loops", function() return ("x"):len() end, "loop in gettable")

-- No handler, or no metatable: indexing a string is an error.
smt.__index = nil
fails("no handler", function() return ("x"):len() end, "attempt to index a string value")
local f = function(s) return s:len() end
fails("no handler, local name", function() return f("x") end, "attempt to index local 's' (a string value)")
debug.setmetatable("", nil)
fails("no metatable", function() return ("x"):len() end, "attempt to index a string value")
debug.setmetatable("", smt)
smt.__index = library
same("restored", pack(("abc"):len()), {3})

-- The handler changed between two calls of the same instruction.
local function lenOf(s) return s:len() end
same("before the change", pack(lenOf("abcd")), {4})
smt.__index = {len = function() return "replaced" end}
same("after the change", pack(lenOf("abcd")), {"replaced"})
smt.__index = library
same("after restoring", pack(lenOf("abcd")), {4})

-- Library functions called as methods count the string as "self": the argument numbers in the
-- messages leave it out.
local errors = {
  {"bad argument as method", function() return ("x"):rep({}) end, "bad argument #1 to 'rep' (number expected, got table)"},
  {"bad argument as function", function() return string.rep("x", {}) end, "bad argument #2 to 'rep' (number expected, got table)"},
  {"bad self", function() return ("x").rep({}, 1) end, "bad argument #1 to 'rep' (string expected, got table)"},
  {"second argument as method", function() return ("x"):sub(1, {}) end, "bad argument #2 to 'sub' (number expected, got table)"},
}
for _, case in ipairs(errors) do fails(case[1], case[2], case[3]) end

-- Full userdata: the same lookups through the userdata's own metatable.
local proxy = newproxy(true)
local umt = getmetatable(proxy)
local Class = {get = function(self, x) return self == proxy, x end}
umt.__index = Class
same("userdata method", pack(proxy:get(5)), {true, 5})
same("absent userdata method is nil", pack(proxy.nothing), {n = 1})
umt.__index = setmetatable({}, {__index = Class})
same("userdata method down the chain", pack(proxy:get(6)), {true, 6})
umt.__index = function(u, k) return function(self, x) return u == self, k, x end end
same("userdata function handler", pack(proxy:any(7)), {true, "any", 7})
umt.__index = nil
fails("userdata without handler", function() return proxy:get(1) end, "attempt to index upvalue 'proxy' (a userdata value)")
fails("userdata without metatable", function() return newproxy(false):get(1) end, "attempt to index a userdata value")
umt.__index = Class
local function getOf(u) return u:get(8) end
same("before changing the class", pack(getOf(proxy)), {true, 8})
Class.get = function() return "changed" end
same("after changing the class", pack(getOf(proxy)), {"changed"})
