-- The scanning functions keep what they read from the last short pattern for the next call with
-- the same bytes. Every call must still behave as a first one: a malformed pattern raises each
-- time, patterns that differ only late or in length are told apart, and a call nested inside
-- another (a gsub replacement function searching with its own pattern) leaves the outer call's
-- pattern working.
local check = dofile("../fixtures/check.lua")

check.rows("malformed every time", {{"[a"}, {"%"}, {"[^%"}, {"(a[b"}}, function(case)
  for round = 1, 3 do
    assert(not pcall(string.find, "abc", case[1]), case[1] .. ": no find error in round " .. round)
    assert(not pcall(string.gsub, "abc", case[1], ""), case[1] .. ": no gsub error in round " .. round)
  end
end)

-- The first match of a class alone and of its run, found by testing each byte on its own with
-- an anchored match (which reads the pattern afresh).
local function firstMatch(subject, class, run)
  local start
  for i = 1, #subject do
    if subject:sub(i, i):find("^" .. class .. "$") then start = i; break end
  end
  if not start or not run then return start, start end
  local stop = start
  while stop < #subject and subject:sub(stop + 1, stop + 1):find("^" .. class .. "$") do stop = stop + 1 end
  return start, stop
end

local subject = "key = [value], other=42; x-y\0z"
local long = string.rep("q", 40)
local classes = {"[%a]", "[%d]", "[^%a ]", "[%]]", "%d", "[=]", "[%z]", "[" .. long .. "y]", "[" .. long .. "x]", "[^" .. long .. "]"}
local patterns = {}
for _, class in ipairs(classes) do
  patterns[#patterns + 1] = {class, false}
  patterns[#patterns + 1] = {class .. "+", true}
end
check.rows("alternating patterns", patterns, function(case)
  for round = 1, 3 do
    for _, other in ipairs(patterns) do  -- every other pattern in between
      local s, e = string.find(subject, other[1])
      local ws, we = firstMatch(subject, other[1]:gsub("%+$", ""), other[2])
      assert(s == ws and e == we, other[1]:sub(1, 12) .. " after " .. case[1]:sub(1, 12) .. ": got " .. tostring(s))
    end
    local s, e = string.find(subject, case[1])
    local ws, we = firstMatch(subject, case[1]:gsub("%+$", ""), case[2])
    assert(s == ws and e == we, case[1]:sub(1, 12) .. ": got " .. tostring(s) .. " in round " .. round)
  end
end)

-- A replacement function that searches with other patterns while the outer gsub scans.
local inner = 0
local got, n = string.gsub("a1 b22 c333", "%d+", function(digits)
  inner = inner + (string.find("x=" .. digits, "[%d]") or 0) + #string.gsub(digits, "[^1]", "")
  return "<" .. #digits .. ">"
end)
assert(got == "a<1> b<2> c<3>" and n == 3, "outer gsub: " .. got)
assert(inner == 3 + 3 + 3 + 1, "inner searches: " .. inner)
