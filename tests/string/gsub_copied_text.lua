-- gsub copies the subject's text between matches only when a replacement follows it, and
-- returns a subject without any match as it is: the text around, between and after the
-- replacements, and the subject of no match, must come out as before.
local check = dofile("../fixtures/check.lua")

local long = string.rep("ab1 ", 300) .. "x"  -- longer than one buffer block
local cases = {
  {"no match", {"hello", "z", "y"}, {"hello", 0}},
  {"number subject, no match", {456, "z", "x"}, {"456", 0}},
  {"number subject, a match", {123, "2", "x"}, {"1x3", 1}},
  {"matches in the middle", {"hello world", "o", "0"}, {"hell0 w0rld", 2}},
  {"empty subject, empty pattern", {"", "", "-"}, {"-", 1}},
  {"empty matches between bytes", {"abc", "", "-"}, {"-a-b-c-", 4}},
  {"empty and longer matches", {"abc", "b*", "-"}, {"-a--c-", 4}},
  {"anchored empty match", {"abc", "^", "-"}, {"-abc", 1}},
  {"anchored match", {"abc", "^a", "-"}, {"-bc", 1}},
  {"anchored, no match", {"abc", "^b", "-"}, {"abc", 0}},
  {"limited count", {"aaa", "a", "b", 2}, {"bba", 2}},
  {"count zero", {"aaa", "a", "b", 0}, {"aaa", 0}},
  {"negative count", {"aaa", "a", "b", -1}, {"aaa", 0}},
  {"adjacent matches", {"a,b,,c", ",", ";"}, {"a;b;;c", 3}},
  {"function replacement", {"x = 1, y = 22", "%d+", function(d) return "<" .. d .. ">" end}, {"x = <1>, y = <22>", 2}},
  {"table replacement, one key", {"x = 1, y = 22", "%a", {x = "X"}}, {"X = 1, y = 22", 2}},
  {"false keeps the match", {"abc", "%w", function() return false end}, {"abc", 3}},
  {"escaped percent", {"a.b.c", "%.", "%%"}, {"a%b%c", 2}},
  {"captures swapped", {"hello", "(l)(l)", "%2%1"}, {"hello", 1}},
  {"whole match twice", {"one two", "(%w+)", "%0%0"}, {"oneone twotwo", 2}},
  {"zero bytes", {"\0a\0", "%z", "Z"}, {"ZaZ", 2}},
  {"position captures", {"abcabc", "()b", "%1"}, {"a2ca5c", 2}},
  {"leading space", {"  trim  ", "^%s+", ""}, {"trim  ", 1}},
  {"long subject, every digit", {long, "%d", "#"}, {(string.rep("ab# ", 300) .. "x"), 300}},
  {"long subject, match at the end", {long, "x$", "!"}, {string.rep("ab1 ", 300) .. "!", 1}},
  {"long subject, no match", {long, "q", "!"}, {long, 0}},
}
check.rows("gsub", cases, function(case)
  local a = case[2]
  check.same(case[1], check.pack(string.gsub(a[1], a[2], a[3], a[4])), case[3])
end)

-- The function sees the text as it stands; the copies around its replacements are exact.
local seen = {}
local out = string.gsub("k1=v1;k2=v2", "(%w+)=(%w+)", function(k, v)
  seen[#seen + 1] = k .. ":" .. v
  return v .. "=" .. k
end)
assert(out == "v1=k1;v2=k2" and table.concat(seen, ",") == "k1:v1,k2:v2", "function replacements: " .. out)
