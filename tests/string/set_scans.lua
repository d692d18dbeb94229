-- Scans for a set compile it once per call into a byte map (its ranges, negation and classes),
-- and a pattern that is one class, bare or with '+', takes its matches from the scan alone.
-- Over every byte value, the scanning functions must agree with the set tested one byte at a
-- time by an anchored match, which runs the matcher on the set's text.
local check = dofile("../fixtures/check.lua")

local bytes = {}
for b = 0, 255 do bytes[#bytes + 1] = string.char(b) end
local all = table.concat(bytes)

local function membersOf(set)
  local members = {}
  for b = 0, 255 do members[b] = string.find(string.char(b), "^" .. set .. "$") ~= nil end
  return members
end

-- The runs of member bytes in all, as {start, end} byte positions.
local function runsOf(members)
  local runs = {}
  for b = 0, 255 do
    if members[b] then
      if b > 0 and members[b - 1] then runs[#runs][2] = b + 1 else runs[#runs + 1] = {b + 1, b + 1} end
    end
  end
  return runs
end

local sets = {
  {"[abc]"}, {"[^abc]"}, {"[a-f]"}, {"[^a-f]"}, {"[z-a]"}, {"[^z-a]"}, {"[%d_]"}, {"[^%s]"},
  {"[%a%d]"}, {"[%c\"\\]"}, {"[^ \n]"}, {"[]]"}, {"[^]]"}, {"[]a-c]"}, {"[a-]"}, {"[-a]"},
  {"[%]]"}, {"[a%-z]"}, {"[%D]"}, {"[^%Dx]"}, {"[%X%z]"}, {"[\0-\31]"}, {"[\0]"}, {"[^\0]"},
  {"[\128-\255]"}, {"[%A]"}, {"[^%W]"}, {"[%u%l%p]"}, {"[%a%c%p%s]"}, {"[^%a%c%p%s%u]"},
  {"[%%%.]"}, {"[a-a]"}, {"[^%z%d%x]"},
}

check.rows("set scans", sets, function(case)
  local set = case[1]
  local members = membersOf(set)
  local runs = runsOf(members)
  local count, first, want_one, want_runs = 0, nil, {}, {}
  for b = 0, 255 do
    if members[b] then count = count + 1; first = first or b + 1 end
    want_one[#want_one + 1] = members[b] and "#" or string.char(b)
  end
  -- The set alone: every member byte is a match of its own.
  local got, n = string.gsub(all, set, "#")
  assert(got == table.concat(want_one) and n == count, set .. ": gsub " .. n .. " vs " .. count)
  local kept, k = string.gsub(all, set, function() return false end)
  assert(kept == all and k == count, set .. ": gsub keeping the matches")
  local s, e = string.find(all, set)
  assert(s == first and e == first, set .. ": find " .. tostring(s))
  local from = 129
  local later
  for b = from - 1, 255 do if members[b] then later = b + 1; break end end
  assert(string.find(all, set, from) == later, set .. ": find from " .. from)
  -- The set with '+': every run of members is one match.
  local list = {}
  for w in string.gmatch(all, set .. "+") do list[#list + 1] = #w end
  assert(#list == #runs, set .. "+: gmatch " .. #list .. " runs vs " .. #runs)
  for i, run in ipairs(runs) do
    assert(list[i] == run[2] - run[1] + 1, set .. "+: run " .. i)
    want_runs[i] = run
  end
  local _, nr = string.gsub(all, set .. "+", "#")
  assert(nr == #runs, set .. "+: gsub " .. nr)
  if runs[1] then
    local rs, re = string.find(all, set .. "+")
    assert(rs == runs[1][1] and re == runs[1][2], set .. "+: find")
  end
  -- Behind a capture the filter's map finds the candidates and the matcher the rest.
  local i = 0
  for pos, w in string.gmatch(all, "()(" .. set .. "+)") do
    i = i + 1
    assert(pos == runs[i][1] and #w == runs[i][2] - runs[i][1] + 1, set .. ": captured run " .. i)
  end
  assert(i == #runs, set .. ": captured runs " .. i)
end)

-- Subjects with embedded zeros and matches at the very end.
local cases = {
  {"zero members", {"a\0b\0", "[%z]", "."}, "a.b.", 2},
  {"zero run at the end", {"ab\0\0", "[\0]+", "<%0>"}, "ab<\0\0>", 1},
  {"negated zero", {"\0a\0", "[^\0]", "#"}, "\0#\0", 1},
  {"last byte", {"xxxy", "[y]", "Y"}, "xxxY", 1},
  {"run to the end", {"ab123", "%d+", "#"}, "ab#", 1},
  {"count limit", {"a1b2c3", "[%d]", "#", 2}, "a#b#c3", 2},
  {"anchored set", {"1a2", "^[%d]", "#"}, "#a2", 1},
  {"anchored run", {"12a3", "^[%d]+", "#"}, "#a3", 1},
  {"empty subject", {"", "[a]", "#"}, "", 0},
}
check.rows("gsub with sets", cases, function(case)
  local got, n = string.gsub(unpack(case[2]))
  assert(got == case[3] and n == case[4], case[1] .. ": got " .. ("%q"):format(got) .. " " .. n)
end)

-- The errors of a malformed set come before any scan, whatever the subject.
local errors = {
  {"missing bracket", function() return string.find("abc", "[a") end, "malformed pattern (missing ']')"},
  {"missing bracket later", function() return string.gsub("abc", "[%", "") end, "malformed pattern (missing ']')"},
  {"empty subject", function() return string.gsub("", "[^", "") end, "malformed pattern (missing ']')"},
  {"gmatch", function() return string.gmatch("abc", "[a-")() end, "malformed pattern (missing ']')"},
  {"run", function() return string.find("xyz", "[x+") end, "malformed pattern (missing ']')"},
}
check.rows("set errors", errors, function(case)
  check.fails(case[1], case[2], case[3])
end)
