-- Repetitions of a class and the scan for a match's first byte test a class letter resolved
-- once for the whole run: over every byte value, both must agree with the class tested one
-- byte at a time, for every class letter, its complement and escaped non-letters.
local check = dofile("../fixtures/check.lua")

local bytes = {}
for b = 0, 255 do bytes[#bytes + 1] = string.char(b) end
local all = table.concat(bytes)

local function membersOf(item)
  local members = {}
  for b = 0, 255 do members[b] = string.find(string.char(b), "^" .. item .. "$") ~= nil end
  return members
end

local items = {}
for letter in ("acdlpsuwxz"):gmatch(".") do
  items[#items + 1] = {"%" .. letter}
  items[#items + 1] = {"%" .. letter:upper()}
end
for _, escaped in ipairs({"%.", "%%", "%-", "%]", "%q", "%Q"}) do items[#items + 1] = {escaped} end

check.rows("class runs", items, function(case)
  local item = case[1]
  local members = membersOf(item)
  -- gsub of the item repeated: every run of member bytes becomes one "#".
  local want, count, inside = {}, 0, false
  for b = 0, 255 do
    if members[b] then
      if not inside then want[#want + 1] = "#"; count = count + 1 end
      inside = true
    else
      want[#want + 1] = string.char(b)
      inside = false
    end
  end
  local got, n = string.gsub(all, item .. "+", "#")
  assert(got == table.concat(want) and n == count, item .. "+: runs differ (" .. n .. " vs " .. count .. ")")
  -- The greedy run at the start; find's scan to the first member.
  local first
  for b = 0, 255 do if members[b] then first = first or b + 1 end end
  local s, e = string.find(all, item)
  assert(s == first and (first == nil or e == first), item .. ": first member at " .. tostring(s))
  local leading = 0
  while members[leading] do leading = leading + 1 end
  local star = string.match(all, "^" .. item .. "*")
  assert(#star == leading, item .. "*: run at the start " .. #star .. " vs " .. leading)
end)

-- The digit classes hold the same bytes in every locale.
local function classBytes(item)
  local members = membersOf(item)
  local list = {}
  for b = 0, 255 do if members[b] then list[#list + 1] = string.char(b) end end
  return table.concat(list)
end
assert(classBytes("%d") == "0123456789", "%d: " .. classBytes("%d"))
assert(classBytes("%x") == "0123456789ABCDEFabcdef", "%x: " .. classBytes("%x"))
assert(#classBytes("%D") == 246 and #classBytes("%X") == 234, "the complements of the digit classes")
