-- The pattern matcher through find, match and gmatch: classes, sets, repetitions, anchors,
-- captures, position captures, %b, %f, back-references and the matcher's errors.

local check = dofile("../fixtures/check.lua")
local pack, same, fails = check.pack, check.same, check.fails

local N = {}  -- stands for nil in the expected lists

local cases = {
  -- find: plain and pattern paths
  {"find empty past end", {string.find("abc", "", 10)}, {4, 3}},
  {"find empty at start", {string.find("abc", "")}, {1, 0}},
  {"find plain flag", {string.find("a.b", ".", 1, true)}, {2, 2}},
  {"find plain auto", {string.find("hello world", "o w")}, {5, 7}},
  {"find plain init", {string.find("abcabc", "bc", 3)}, {5, 6}},
  {"find plain negative init", {string.find("abcabc", "a", -3)}, {4, 4}},
  {"find plain missing", {string.find("abc", "abcd")}, {N}},
  {"find plain zero byte", {string.find("a\0b\0c", "\0c")}, {4, 5}},
  {"find plain repeated first byte", {string.find("aaab", "aab")}, {2, 4}},
  {"find position capture", {string.find("abc", "b()")}, {2, 2, 3}},
  {"find captures", {string.find("key=val", "(%w+)=(%w+)")}, {1, 7, "key", "val"}},
  {"find no match", {string.find("abc", "%d")}, {N}},
  {"find anchored", {string.find("abc", "^b")}, {N}},
  {"find anchored at init", {string.find("abc", "^b", 2)}, {2, 2}},
  {"find dollar", {string.find("abc", "c$")}, {3, 3}},
  {"find dollar not last", {string.find("a$b", "$b")}, {2, 3}},
  {"find init beyond", {string.find("abc", "x*", 100)}, {4, 3}},
  -- match
  {"match key value", {string.match("key = value", "(%w+)%s*=%s*(%w+)")}, {"key", "value"}},
  {"match whole", {string.match("hello 123", "%d+")}, {"123"}},
  {"match none", {string.match("hello", "%d")}, {N}},
  {"match init", {string.match("a1b2", "%a%d", 2)}, {"b2"}},
  {"match frontier", {string.match("THE (quick) fox", "%f[%a]%a+")}, {"THE"}},
  {"match frontier inner", {string.match("THE (quick) fox", "%f[%l]%a+")}, {"quick"}},
  {"match frontier end", {string.match("foo bar", "%a+%f[%z]")}, {"bar"}},
  {"match balance", {string.match("f(a(b)c)", "%b()")}, {"(a(b)c)"}},
  {"match balance open", {string.match("f(a(b", "%b()")}, {N}},
  {"match back reference", {string.match("say 'hi' now", "(['\"])(.-)%1")}, {"'", "hi"}},
  {"match back reference fails", {string.match("'hi\"", "(['\"]).-%1")}, {N}},
  {"match back reference to position", {string.match("ab", "()a%1")}, {N}},
  {"match lazy", {string.match("<a><b>", "<(.-)>")}, {"a"}},
  {"match greedy", {string.match("<a><b>", "<(.*)>")}, {"a><b"}},
  {"match plus", {string.match("aaab", "a+")}, {"aaa"}},
  {"match plus none", {string.match("b", "^a+")}, {N}},
  {"match optional", {string.match("color colour", "colou?r", 2)}, {"colour"}},
  {"match set", {string.match("x=42;", "[%d]+")}, {"42"}},
  {"match set range", {string.match("Hello", "[a-z]+")}, {"ello"}},
  {"match set complement", {string.match("abc123", "[^%a]+")}, {"123"}},
  {"match set bracket first", {string.match("a]b", "[]]")}, {"]"}},
  {"match set dash last", {string.match("a-b", "[b-]+")}, {"-b"}},
  {"match set escaped", {string.match("a%b", "[%%]")}, {"%"}},
  {"match class complement", {string.match("  ab  ", "%S+")}, {"ab"}},
  {"match zero class", {string.match("a\0b", "%z(.)")}, {"b"}},
  {"match zero byte in pattern", {string.match("a\0b", "\0(.)")}, {"b"}},
  {"match escaped non-class", {string.match("a.b", "%.(.)")}, {"b"}},
  {"match dot any", {string.match("\0\255", "..")}, {"\0\255"}},
  {"match high bytes range", {string.match("\200\201x", "[\200-\201]+")}, {"\200\201"}},
  {"match nested captures", {string.match("abcd", "((a)(b)c)")}, {"abc", "a", "b"}},
  {"match position captures", {string.match("abc", "()b()")}, {2, 3}},
  {"match caret not anchor inside", {string.match("a^b", "a^b")}, {"a^b"}},
  {"match number arg", {string.match(12345, "3(%d)")}, {"4"}},
  {"match all classes", {string.match("aZ9 ;\n\1fF", "%a%u%d%s%p%s%c%x%w")}, {"aZ9 ;\n\1fF"}},
}

check.rows("cases", cases, function(case)
  local want = pack(unpack(case[3]))
  for i = 1, want.n do if want[i] == N then want[i] = nil end end
  local got = {n = #case[3]}
  for i = 1, got.n do got[i] = case[2][i] end
  same(case[1], got, want)
  assert(case[2][#case[3] + 1] == nil, case[1] .. ": too many results")
end)

-- gmatch
local words = {}
for w in string.gmatch("one two  three", "%a+") do words[#words + 1] = w end
assert(table.concat(words, ",") == "one,two,three", "gmatch words")

local pairs_found = {}
for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do pairs_found[#pairs_found + 1] = k .. v end
assert(table.concat(pairs_found, ",") == "a1,b2", "gmatch captures")

local empties = 0
for m in string.gmatch("abc", "x*") do assert(m == "", "gmatch empty match"); empties = empties + 1 end
assert(empties == 4, "gmatch empty matches: " .. empties)

local anchored = {}
for m in string.gmatch("^a^b", "^.") do anchored[#anchored + 1] = m end
assert(table.concat(anchored, ",") == "^a,^b", "gmatch caret is a plain character")

local iter = string.gmatch("ab", "()")
assert(iter() == 1 and iter() == 2 and iter() == 3 and iter() == nil, "gmatch positions")
assert(iter() == nil, "gmatch finished stays finished")
assert(string.gfind == string.gmatch, "gfind is gmatch")

-- 32 captures are allowed, the 33rd is not.
assert(select("#", string.match(string.rep("a", 32), string.rep("(a)", 32))) == 32, "32 captures")

local errors = {
  {"unfinished capture", function() return string.match("a", "(a") end, "unfinished capture"},
  {"find unfinished capture", function() return string.find("a", "(a") end, "unfinished capture"},
  {"invalid capture index", function() return string.match("a", "%1") end, "invalid capture index"},
  {"back reference to open capture", function() return string.match("aa", "(a%1)") end, "invalid capture index"},
  {"zero back reference", function() return string.match("a", "(a)%0") end, "invalid capture index"},
  {"invalid pattern capture", function() return string.match("a", "a)") end, "invalid pattern capture"},
  {"missing bracket", function() return string.match("x", "[a") end, "malformed pattern (missing ']')"},
  {"missing bracket after escape", function() return string.match("x", "[a%") end, "malformed pattern (missing ']')"},
  {"ends with percent", function() return string.match("a", "a%") end, "malformed pattern (ends with '%')"},
  {"frontier without set", function() return string.match("x", "%fa") end, "missing '[' after '%f' in pattern"},
  {"unbalanced", function() return string.match("x", "%b(") end, "unbalanced pattern"},
  {"too many captures", function() return string.match(string.rep("a", 33), string.rep("(a)", 33)) end, "too many captures"},
  {"gmatch error", function() for _ in string.gmatch("x", "(") do end end, "unfinished capture"},
  {"find bad init", function() return string.find("x", "x", {}) end, "bad argument #3 to 'find' (number expected, got table)"},
}
check.rows("errors", errors, function(case) fails(case[1], case[2], case[3]) end)

-- Matcher errors carry the position of the calling script line.
local ok, msg = pcall(function() return string.match("a", "(a") end)
assert(not ok and msg:match("^[^:]+:%d+: unfinished capture$"), "position prefix: " .. tostring(msg))

-- A deeply nested pattern is refused instead of exhausting the native stack.
ok, msg = pcall(string.match, string.rep("a", 5000), string.rep("a?", 5000))
assert(not ok and msg:sub(-19) == "pattern too complex", "deep pattern: " .. tostring(msg))
