-- Scanning functions (find, match, gmatch, gsub) skip the positions where a pattern's first
-- item cannot match, and repetitions skip the lengths after which the next literal byte cannot
-- match. The results must be exactly those of trying every position: the scanning cases are
-- checked against a reference that tries the pattern anchored at every position in turn, the
-- repetition cases against known results, errors included.
local check = dofile("../fixtures/check.lua")
local pack, same = check.pack, check.same

-- The match tried at position pos only: an anchored find from there.
local function matchAt(s, p, pos)
  return pack(string.find(s, "^" .. p, pos))
end

local function refFind(s, p, init)
  for pos = init, #s + 1 do
    local r = matchAt(s, p, pos)
    if r[1] then return r end
  end
  return pack(nil)
end

-- gsub's loop: after a non-empty match continue at its end, otherwise copy one byte.
local function refGsub(s, p)
  local out, count, pos = {}, 0, 1
  while true do
    local r = matchAt(s, p, pos)
    if r[1] then
      count = count + 1
      out[#out + 1] = "<" .. s:sub(r[1], r[2]) .. ">"
    end
    if r[1] and r[2] >= pos then
      pos = r[2] + 1
    elseif pos <= #s then
      out[#out + 1] = s:sub(pos, pos)
      pos = pos + 1
    else
      break
    end
  end
  return table.concat(out), count
end

-- The values of one match joined into a string: its captures, or the whole match.
local function joined(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
  return table.concat(parts, ",")
end

-- gmatch treats a leading '^' as an ordinary byte, which the anchored reference also does
-- (its own '^' comes first).
local function refGmatch(s, p)
  local found, pos = {}, 1
  while pos <= #s + 1 do
    local r = matchAt(s, p, pos)
    if r[1] then
      found[#found + 1] = r.n > 2 and joined(unpack(r, 3, r.n)) or s:sub(r[1], r[2])
      pos = r[2] >= r[1] and r[2] + 1 or r[1] + 1
    else
      pos = pos + 1
    end
  end
  return found
end

local subjects = {
  "", "a", "item00012 = 345; tag=red; note: abab", "key=value other=thing x=",
  "  leading spaces and 123 numbers 4567 end", "[brackets] (parens) %percent% $dollar^caret",
  "aaa", "abcabcabc", "x\0y\0z", "ends with digit 9",
}

local patterns = {
  "a", "item", "%d+", "%a+", "(%a+)=(%a+)", "(item%d+) = (%d+);", "[%a_]+", "[^%s]+", ".", ".b",
  "()a", "(()b)", "((a)(b))c", "%s+%d", "[]]", "%[", "%%", "$", "^", "x$", "$d", "%z", "[a-c]+",
  -- first items that may match no byte: never filtered, still checked
  "a?b", "a*", "a-b", "%d*", "",
  -- first items with their own rules
  "%bab", "%f[%a]%a+", "(a)%1",
}

for _, s in ipairs(subjects) do
  for _, p in ipairs(patterns) do
    local name = string.format("%q on %q", p, s)
    local got = {}
    for a, b, c in string.gmatch(s, p) do got[#got + 1] = joined(a, b, c):gsub(",nil", "") end
    same("gmatch " .. name, pack(unpack(got)), pack(unpack(refGmatch(s, p))))
    -- A leading '^' anchors the other functions; the reference covers only unanchored ones.
    if p:sub(1, 1) ~= "^" then
    for init = 1, #s + 1, 3 do
      same("find " .. name .. " from " .. init, pack(string.find(s, p, init)), refFind(s, p, init))
    end
    local m = refFind(s, p, 1)
    if m[1] then
      local want = m.n > 2 and {n = m.n - 2, unpack(m, 3, m.n)} or pack(s:sub(m[1], m[2]))
      same("match " .. name, pack(string.match(s, p)), want)
    else
      same("match " .. name, pack(string.match(s, p)), pack(nil))
    end
    local text, count = string.gsub(s, p, "<%0>")
    local want_text, want_count = refGsub(s, p)
    same("gsub " .. name, pack(text, count), pack(want_text, want_count))
    end
  end
end

-- A limit on replacements stops at the same match.
same("gsub limit", pack(string.gsub("a1 b22 c333 d4444", "%d+", "#", 2)), pack("a# b# c333 d4444", 2))

-- Errors in the first class are raised at the first position, as without the skipping.
local ok, msg = pcall(string.find, "zzz", "[a")
assert(not ok and msg:find("malformed pattern %(missing '%]'%)"), "find: malformed set: " .. tostring(msg))
ok, msg = pcall(string.gsub, "zzz", "%", "")
assert(not ok and msg:find("malformed pattern %(ends with '%%'%)"), "gsub: trailing %: " .. tostring(msg))
-- An error after the first item appears only once a position passes it.
same("late error unreached", pack(string.find("zzz", "a[b")), pack(nil))
ok, msg = pcall(string.find, "zza", "a[b")
assert(not ok and msg:find("missing '%]'"), "find: late malformed set: " .. tostring(msg))

-- Repetitions followed by a literal byte (through closing captures).
local repetition_cases = {
  {"key=val other=x", "(%a+)=(%a+)", pack(1, 7, "key", "val")},
  {"a;b;c", "(.-);", pack(1, 2, "a")},
  {"a;b;c", "(.*);", pack(1, 4, "a;b")},
  {"x==y", "(=+)y", pack(2, 4, "==")},
  {"item12 = 345;", "(item%d+) = (%d+);", pack(1, 13, "item12", "345")},
  {"aaa", "a-b", pack(nil)},
  {"aaab", "((a+))b", pack(1, 4, "aaa", "aaa")},
}
check.rows("repetition_cases", repetition_cases, function(c)
  same(string.format("find %q in %q", c[2], c[1]), pack(string.find(c[1], c[2])), c[3])
end)

-- A ')' without an open capture raises when it is reached, whatever byte follows.
local function findError(s, p)
  local ok, msg = pcall(string.find, s, p)
  return ok and "no error" or msg:gsub("^.-: ", "")
end
assert(findError("aab", "a+)=") == "invalid pattern capture", "unopened capture, wrong byte")
assert(findError("aa=", "a+)=") == "invalid pattern capture", "unopened capture, right byte")
assert(findError("aab", "((a)b+))=") == "invalid pattern capture", "one close too many")
same("unopened capture never reached", pack(string.find("xyz", "a+)=")), pack(nil))

-- Near the nesting limit the skipped tries would have raised: they are made, and raise.
local deep = {
  {997, "bbbd", "b*c", "no error"}, {997, "bbbd", "(b*)c", "pattern too complex"},
  {998, "bbbc", "b-c", "no error"}, {998, "bbbd", "(b*)c", "pattern too complex"},
  {999, "bbbd", "b*c", "pattern too complex"}, {999, "bbbd", "b-c", "pattern too complex"},
  {999, "d", "b+)c", "no error"}, {996, "bbbd", "b+)c", "invalid pattern capture"},
}
check.rows("deep", deep, function(c)
  local got = findError(c[2], string.rep("x*", c[1]) .. c[3])
  assert(got == c[4], string.format("%d nested, %q on %q: %s", c[1], c[3], c[2], got))
end)
