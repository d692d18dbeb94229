-- Strings built at run time, by every producer of the language and its libraries, against
-- literals and against each other: ==, ~=, rawequal and order, comparisons with constants, and
-- their use as table keys, globals, metatable fields, method names and module names.
-- Strings with the same bytes are the same value however they were made.
local check = dofile("../fixtures/check.lua")

local tmpname = os.tmpname()

-- The byte order of two strings, computed one byte at a time: what `<` must agree with.
local function byteLess(a, b)
  for i = 1, math.min(#a, #b) do
    local x, y = a:byte(i), b:byte(i)
    if x ~= y then return x < y end
  end
  return #a < #b
end

local function halves(t)
  local h = math.floor(#t / 2)
  return t:sub(1, h), t:sub(h + 1)
end

-- Writes t to a file and reads it back with the given format (the file is rewritten each time).
local function readBack(t, format)
  local f = assert(io.open(tmpname, "w+b"))
  f:write(t, format == "*l" and "\n" or "")
  f:seek("set")
  local s = f:read(format)
  f:close()
  return s
end

local function isNumeral(t) return t:find("^%-?[1-9]%d*$") or t:find("^0$") end

-- Each producer makes a new string with the bytes of t, or returns nil when it cannot make t.
local producers = {
  {"literal", function(t) return t end},
  {"concat", function(t) local a, b = halves(t); return a .. b end},
  {"concat of three", function(t) local a, b = halves(t); return a .. b:sub(1, -2) .. b:sub(-1) end},
  {"interpolation", function(t) local a, b = halves(t); return "\$a\\$b\" end},
  {"sub", function(t) return (t .. "pad"):sub(1, #t) end},
  {"lower", function(t) if not t:find("%u") then return t:upper():lower() end end},
  {"upper", function(t) if not t:find("%l") then return t:lower():upper() end end},
  {"rep", function(t) return t:rep(1) end},
  {"format", function(t) return ("%s"):format(t) end},
  {"gsub", function(t) return (t:gsub(".", "%0")) end},
  {"char", function(t) return string.char(t:byte(1, -1)) end},
  {"table.concat", function(t)
    local parts = {}
    for i = 1, #t do parts[i] = t:sub(i, i) end
    return table.concat(parts)
  end},
  {"reverse", function(t) return t:reverse():reverse() end},
  {"match capture", function(t) return t:match("^(.*)$") end},
  {"file read all", function(t) return readBack(t, "*a") end},
  {"file read line", function(t) if not t:find("\n") then return readBack(t, "*l") end end},
  {"file read count", function(t) if #t > 0 then return readBack(t, #t) end end},
  {"compiled constant", function(t) return loadstring(("return %q"):format(t))() end},
  {"loaded chunk constant", function(t)
    return loadstring(string.dump(loadstring(("return %q"):format(t))))()
  end},
  {"tostring", function(t) if isNumeral(t) then return tostring(tonumber(t)) end end},
  {"number concat", function(t) if isNumeral(t) then return tonumber(t) .. "" end end},
  {"format %d", function(t) if isNumeral(t) then return ("%d"):format(tonumber(t)) end end},
}

-- Literals of the lengths that matter: empty, short, embedded and trailing zero bytes, the
-- last and first lengths of the two hash functions (31, 32), past 40, past 64 and past 100.
local texts = {
  "", "a", "key", "KEY_9", "a\0b", "\0", "abc\0", "123", "-42", "0", "two\nlines", "\200\255",
  "abcdefghijklmnopqrstuvwxyz01234",
  "abcdefghijklmnopqrstuvwxyz012345",
  "the quick brown fox jumps over the lazy dog",
  "a long key with a zero \0 and high bytes \200\255 that runs past sixty-four bytes",
  "a key of more than a hundred bytes, which the formatter copies whole: " ..
    "0123456789 0123456789 0123456789 0123456789",
}

-- Every string that the producers make of t, as {producer name, string}.
local function madeOf(t)
  local made = {}
  for _, p in ipairs(producers) do
    local s = p[2](t)
    if s ~= nil then
      assert(type(s) == "string" and #s == #t, p[1] .. " made a string of the wrong length")
      made[#made + 1] = {p[1], s}
    end
  end
  return made
end

-- The strings differing from t by a byte: one byte longer (a zero), one shorter, the last or
-- the first byte changed.
local function neighboursOf(t)
  local list = {t .. "\0", t .. "x"}
  if #t > 0 then
    list[#list + 1] = t:sub(1, -2)
    list[#list + 1] = t:sub(1, -2) .. string.char((t:byte(-1) + 1) % 256)
    list[#list + 1] = string.char((t:byte(1) + 1) % 256) .. t:sub(2)
  end
  return list
end

-- Equal strings made in any two ways: the comparisons, and one table entry between them.
check.rows("equal texts from every pair of producers", texts, function(t)
  local made = madeOf(t)
  assert(#made >= 14, "too few producers for " .. ("%q"):format(t))
  for _, x in ipairs(made) do
    for _, y in ipairs(made) do
      local a, b = x[2], y[2]
      local pair = x[1] .. " vs " .. y[1] .. " of " .. ("%q"):format(t)
      assert(a == b and not (a ~= b) and rawequal(a, b), pair .. ": equality")
      assert(not (a < b) and not (b < a) and a <= b and a >= b, pair .. ": order")
      local tab = {}
      tab[a] = 1
      assert(tab[b] == 1 and rawget(tab, b) == 1, pair .. ": get")
      assert(next(tab) == a and next(tab, b) == nil, pair .. ": next")
      tab[b] = 2
      assert(tab[a] == 2 and check.count(tab) == 1, pair .. ": update")
      tab[b] = nil
      assert(tab[a] == nil and next(tab) == nil, pair .. ": delete")
    end
  end
end)

-- Strings one byte apart: unequal, ordered by their bytes, two table entries.
check.rows("texts one byte apart", texts, function(t)
  for _, x in ipairs(madeOf(t)) do
    for _, n in ipairs(neighboursOf(t)) do
      local a = x[2]
      local pair = x[1] .. " of " .. ("%q"):format(t) .. " vs " .. ("%q"):format(n)
      assert(a ~= n and not (a == n) and not rawequal(a, n), pair .. ": equality")
      assert((a < n) == byteLess(a, n) and (n < a) == byteLess(n, a), pair .. ": <")
      assert((a <= n) == not byteLess(n, a), pair .. ": <=")
      local tab = {[a] = 1}
      tab[n] = 2
      assert(tab[a] == 1 and tab[n] == 2 and check.count(tab) == 2, pair .. ": two keys")
      tab[n] = nil
      assert(tab[a] == 1 and check.count(tab) == 1, pair .. ": the other key stays")
    end
  end
end)

-- Comparisons and field access with t as a constant of the compiled code, on either side of
-- the comparison and in the test of an if.
local function constantForms(t)
  local source = [[
    local s, tab = ...
    local in_if = false
    if s == K then in_if = true end
    local results = {s == K, K == s, not (s ~= K), in_if, tab[K]}
    tab[K] = "set through the constant"
    return results]]
  return assert(loadstring((source:gsub("K", function() return ("%q"):format(t) end))))
end

check.rows("comparisons with constants", texts, function(t)
  local compare = constantForms(t)
  for _, x in ipairs(madeOf(t)) do
    local tab = {[x[2]] = "set by the script"}
    local r = compare(x[2], tab)
    local what = x[1] .. " of " .. ("%q"):format(t)
    assert(r[1] and r[2] and r[3] and r[4], what .. ": compared with the constant")
    assert(r[5] == "set by the script", what .. ": read through the constant")
    assert(tab[x[2]] == "set through the constant" and check.count(tab) == 1, what .. ": set through the constant")
  end
  for _, n in ipairs(neighboursOf(t)) do
    local tab = {[n] = "other"}
    local r = compare(n, tab)
    assert(not (r[1] or r[2] or r[3] or r[4]) and r[5] == nil, ("%q"):format(n) .. " is not the constant")
    assert(check.count(tab) == 2, ("%q"):format(n) .. ": the constant is a second key")
  end
end)

-- The same constants written in this file: the test of an if against an equal built string.
do
  local k, z, e, long = ("k"):rep(1) .. "ey", "a" .. "\0" .. "b", (""):rep(5), ("long "):rep(10)
  local hits = 0
  if k == "key" then hits = hits + 1 end
  if z == "a\0b" then hits = hits + 1 end
  if e == "" then hits = hits + 1 end
  if long == "long long long long long long long long long long " then hits = hits + 1 end
  if k ~= "kez" and z ~= "a\0c" and e ~= "\0" and long ~= "long long long long long long long long long long !" then
    hits = hits + 1
  end
  assert(hits == 5, "built strings against constants in if tests: " .. hits .. " of 5")
end

-- Strings of one length that differ in a single byte (the keys most likely to share hash
-- chains): all 256 variants of the first and of the last byte are distinct keys, each found
-- again through a key built another way.
check.rows("one byte varied over all its values", {
  "abc", "abcdefghijklmnopqrstuvwxyz01234", "the quick brown fox jumps over the lazy dog",
  ("0123456789"):rep(7),
}, function(t)
  for _, at in ipairs({1, #t}) do
    local head, tail = t:sub(1, at - 1), t:sub(at + 1)
    local tab = {}
    for c = 0, 255 do tab[head .. string.char(c) .. tail] = c end
    assert(check.count(tab) == 256, "256 keys at byte " .. at)
    for c = 0, 255 do
      local key = table.concat({head, string.char(c), tail})
      assert(tab[key] == c, "byte " .. at .. " = " .. c .. " found again")
    end
    assert(tab[t] == t:byte(at), "the literal among them")
  end
end)

-- Strings from library functions and the language against literals.
check.rows("library results against literals", {
  {"type", type({}), "table"},
  {"tostring of a boolean", tostring(true), "true"},
  {"tostring of a number", tostring(12.5), "12.5"},
  {"tostring of a large number", tostring(1e100), "1e+100"},
  {"number concat", 1 .. 2, "12"},
  {"format %5.2f", ("%5.2f"):format(1.25), " 1.25"},
  {"format %x", ("%x"):format(255), "ff"},
  {"format %c with a zero", ("%c%c"):format(97, 0), "a\0"},
  {"format %q", ("%q"):format("a\n"), "\"a\\\n\""},
  {"table.concat with numbers", table.concat({1, 2, 3}, ", "), "1, 2, 3"},
  {"rep", ("ab"):rep(3), "ababab"},
  {"rep long", ("x"):rep(45), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
  {"upper", ("abc\0d"):upper(), "ABC\0D"},
  {"sub", ("hello"):sub(2, 4), "ell"},
  {"char", string.char(104, 105, 0), "hi\0"},
  {"gsub", (("a.b.c"):gsub("%.", "/")), "a/b/c"},
  {"gmatch", string.gmatch("one two", "%a+")(), "one"},
  {"local name", (function(alpha) return (debug.getlocal(1, 1)) end)(0), "alpha"},
  {"across a coroutine", coroutine.wrap(function() coroutine.yield(("co"):rep(2)) end)(), "coco"},
}, function(row)
  local name, got, want = row[1], row[2], row[3]
  assert(got == want and rawequal(got, want), name .. ": " .. ("%q"):format(got))
  assert(({[want] = true})[got] and ({[got] = true})[want], name .. ": as a key")
end)

-- Table keys: many equal built keys make one entry each, holding the last value stored.
do
  local tab, last = {}, {}
  for i = 1, 3000 do
    local t = texts[i % #texts + 1]
    local producer = producers[i % #producers + 1][2]
    local key = producer(t) or t
    tab[key] = i
    last[t] = i
  end
  assert(check.count(tab) == #texts, "one entry per text: " .. check.count(tab))
  for _, t in ipairs(texts) do assert(tab[t] == last[t], ("%q"):format(t) .. " holds its last value") end
end

-- Strings that look like numbers are keys of their own, beside the numbers (array part too).
check.rows("numbers and their numerals are different keys", {
  {1, "1"}, {0, "0"}, {-0, "-0"}, {1.5, "1.5"}, {3, "3.0"}, {1e100, "1e+100"}, {2^31, "2147483648"},
}, function(row)
  local number, text = row[1], row[2]
  local built = (text .. " "):sub(1, -2)
  local tab = {10, 20, 30}
  tab[number] = "number"
  tab[built] = "string"
  assert(tab[number] == "number" and tab[text] == "string", text .. ": both entries")
  assert(rawget(tab, tostring(number)) == (tostring(number) == text and "string" or nil), text .. ": tostring key")
  tab[text] = nil
  assert(tab[number] == "number" and tab[built] == nil, text .. ": the number stays")
end)
do
  local tab = {10, 20, 30}
  assert(tab[tostring(2)] == nil and tab[("%d"):format(2)] == nil and tab[2] == 20, "array part and numerals")
end

-- next continues from a built key equal to the current one, and refuses a key the table lacks.
do
  local tab = {}
  for i, t in ipairs(texts) do tab[t] = i end
  for i = 1, 50 do tab["k" .. i] = i end
  local seen, count = {}, 0
  local k = next(tab)
  while k ~= nil do
    assert(not seen[k], "each key once")
    seen[k], count = true, count + 1
    k = next(tab, table.concat({k:sub(1, 1), k:sub(2)}))
  end
  assert(count == #texts + 50, "every key visited: " .. count)
  assert(next({aa = 1}, ("a"):rep(2)) == nil, "next from the only key")
  check.fails("next with an absent built key", function() next(tab, ("zz"):rep(2)) end, "invalid key to 'next'")
  check.fails("next with a key of the same length", function() next(tab, ("K"):lower() .. "ex") end,
              "invalid key to 'next'")
end

-- Globals set and read through built names and through constant names.
do
  local name = ("runtime_"):rep(1) .. "global"
  _G[name] = "set through _G"
  assert(runtime_global == "set through _G", "read as a global")
  runtime_global = "set as a global"
  assert(_G[name] == "set as a global" and rawget(_G, table.concat({"runtime", "_global"})) == "set as a global",
         "read through _G")
  _G[("runtime_"):rep(1) .. "function"] = function(x) return x + 1 end
  assert(runtime_function(1) == 2, "a global function under a built name")
  function runtime_defined() return "defined" end
  assert(_G[("runtime_defined"):sub(1)]() == "defined", "a defined function called by a built name")
  assert(getfenv(1)[name:upper():lower()] == "set as a global", "getfenv table")
  local function reader() return runtime_global, runtime_missing end
  setfenv(reader, {[("runtime_global"):reverse():reverse()] = "from the environment"})
  local got, missing = reader()
  assert(got == "from the environment" and missing == nil, "setfenv table with a built key")
  _G[name], runtime_function, runtime_defined = nil, nil, nil
  assert(rawget(_G, "runtime_global") == nil and runtime_global == nil, "global removed through a built name")
end

-- Metatable handlers get and store built keys; event names built at run time are events.
do
  local store = {alpha = 1, ["a\0b"] = 2}
  local proxy = setmetatable({}, {
    __index = function(_, k) return rawget(store, k) end,
    __newindex = function(_, k, v) rawset(store, k, v) end,
  })
  assert(proxy[("alp"):rep(1) .. "ha"] == 1 and proxy[string.char(97, 0, 98)] == 2, "__index with built keys")
  proxy[("bet"):rep(1) .. "a"] = 3
  assert(store.beta == 3 and rawget(proxy, "beta") == nil, "__newindex with a built key")
  local chained = setmetatable({}, {__index = setmetatable({}, {__index = store})})
  assert(chained[("beta"):upper():lower()] == 3, "a chain of __index tables")

  local function event(name) return ("__"):rep(1) .. name end
  local log = {}
  local mt = {}
  local obj = setmetatable({}, mt)
  assert(obj.missing == nil, "no handler yet (the absence is cached)")
  mt[event("index")] = function(_, k) return "handled " .. k end
  mt[event("newindex")] = function(t, k, v) rawset(t, k, v * 10) end
  mt[event("usedindex")] = function(_, k, v) log[#log + 1] = k .. "=" .. v end
  mt[event("call")] = function(_, x) return x * 2 end
  mt[event("tostring")] = function() return "an object" end
  mt[event("concat")] = function(a, b) return "joined" end
  mt[event("unm")] = function() return "negated" end
  mt[event("eq")] = function() return true end
  mt[event("lt")] = function() return true end
  mt[event("le")] = function() return false end
  assert(obj.missing == "handled missing", "__index added under a built name")
  obj.x = 1
  assert(rawget(obj, "x") == 10, "__newindex")
  obj.x = 2
  assert(rawget(obj, "x") == 10 and log[1] == "x=2", "__usedindex")
  assert(obj(21) == 42 and tostring(obj) == "an object" and obj .. "s" == "joined" and -obj == "negated", "call, tostring, concat, unm")
  local other = setmetatable({}, mt)
  assert(obj == other and obj < other and not (obj <= other), "eq, lt, le")
  mt[event("metatable")] = "locked"
  assert(getmetatable(obj) == "locked", "__metatable")
end

-- Methods looked up with built names, and method calls with constant names finding built keys.
do
  local obj = {[("me"):rep(1) .. "thod"] = function(self, x) return self, x end}
  local self, x = obj:method(1)
  assert(self == obj and x == 1, "a method stored under a built name")
end
assert(("abc")[("up"):rep(1) .. "per"]("abc") == "ABC", "a string method under a built name")
assert(string[table.concat({"l", "en"})]("four") == 4, "a library field under a built name")

-- require with built module names finds package.loaded and package.preload entries.
do
  local loads = 0
  package.preload[("runtime_keys"):rep(1) .. ".module"] = function(name)
    loads = loads + 1
    return {name = name}
  end
  local m = require(table.concat({"runtime_keys", "module"}, "."))
  assert(loads == 1 and m.name == "runtime_keys.module", "loaded through preload")
  assert(package.loaded["runtime_keys.module"] == m, "package.loaded under the literal name")
  assert(require(("runtime_keys.module"):upper():lower()) == m and loads == 1, "found in package.loaded")
  package.loaded[("runtime_keys.module"):sub(1)] = nil
  assert(require("runtime_keys.module") ~= m and loads == 2, "removed through a built name: loaded again")
  package.loaded["runtime_keys.module"], package.preload["runtime_keys.module"] = nil, nil
end

-- table.sort of built strings with duplicates gives the byte order and keeps every string.
do
  local words = {"pear", "apple", "", "apple\0", "fig", "the quick brown fox jumps over the lazy dog"}
  local list, wanted = {}, {}
  for i = 1, 60 do
    local w = words[i % #words + 1]
    list[i] = producers[i % #producers + 1][2](w) or w
    wanted[w] = (wanted[w] or 0) + 1
  end
  table.sort(list)
  for i = 2, #list do assert(not byteLess(list[i], list[i - 1]), "sorted at " .. i) end
  for _, s in ipairs(list) do wanted[s] = wanted[s] - 1 end
  for w, n in pairs(wanted) do assert(n == 0, ("%q"):format(w) .. " kept") end
  table.sort(list, function(a, b) return a > b end)
  for i = 2, #list do assert(not byteLess(list[i - 1], list[i]), "sorted downwards at " .. i) end
end

os.remove(tmpname)
