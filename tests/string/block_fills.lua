-- Results written straight into the buffer's 512-byte blocks: rep fills each block from one
-- copy and doubles it, format writes its hand-made items there when they fit, gsub appends
-- the text of captures from the subject. Each must give the bytes of the plain construction,
-- at every position relative to a block's end.
local check = dofile("../fixtures/check.lua")

local function repeated(s, n)
  local t = {}
  for i = 1, n do t[i] = s end
  return table.concat(t)
end

local texts = {"x", "ab", "a\0b", string.rep("q", 511), string.rep("0123456789", 51) .. "zz",
  string.rep("r", 512), string.rep("s", 1500) .. "\0", "\255\0\1"}
local counts = {1, 2, 3, 7, 255, 256, 257, 511, 512, 513, 1025}
local rows = {}
for _, s in ipairs(texts) do
  for _, n in ipairs(counts) do rows[#rows + 1] = {s, n} end
end
check.rows("rep", rows, function(case)
  local s, n = case[1], case[2]
  assert(string.rep(s, n) == repeated(s, n), #s .. " bytes " .. n .. " times")
  -- A copy that starts in one block and ends in the next, after a prefix of every length.
  for _, lead in ipairs({1, 100, 509, 510, 511}) do
    local got = string.rep("p", lead) .. string.rep(s, n)
    assert(got == string.rep("p", lead) .. repeated(s, n), #s .. " bytes " .. n .. " times after " .. lead)
  end
end)

-- Format items near the end of a block, after literal text of every length up to a block.
local forms = {
  {"%d|%-6d|%05d|", {-12345, 42, -7}},
  {"%.3f|%8.2f|%-9.1f|", {3.14159, -2.5, 1 / 3}},
  {"%s|%5s|%-4s|%.2s|", {"abc", "de", "f", "ghi"}},
}
check.rows("format items across blocks", forms, function(case)
  local form, args = case[1], case[2]
  local alone = string.format(form, unpack(args))
  local twice = {unpack(args)}
  for _, v in ipairs(args) do twice[#twice + 1] = v end
  for lead = 380, 512 do
    local prefix = string.rep("-", lead)
    local got = string.format(prefix .. form .. form, unpack(twice))
    assert(got == prefix .. alone .. alone, form .. " after " .. lead .. " bytes")
  end
end)

-- Template escapes: captures, the whole match, positions and the errors, in one replacement.
local templates = {
  {"captures swapped", {"key=value", "(%w+)=(%w+)", "%2=%1"}, "value=key", 1},
  {"whole match without captures", {"ab", "%a", "<%1>"}, "<a><b>", 2},
  {"whole match with captures", {"ab", "(a)b", "%0%1"}, "aba", 1},
  {"position and text", {"xay", "()(a)", "%1%2%1"}, "x2a2y", 1},
  {"position captures", {"ab", "a()()", "[%1%2]"}, "[22]b", 1},
  {"zero bytes in captures", {"a\0b", "(a)(\0)(b)", "%3%2%1"}, "b\0a", 1},
  {"long capture", {string.rep("z", 600) .. "!", "(z+)!", "%1%1"}, string.rep("z", 1200), 1},
  {"runs between escapes", {"abc", "b", "--%0--%%--"}, "a--b--%--c", 1},
}
check.rows("templates", templates, function(case)
  local got, n = string.gsub(unpack(case[2]))
  assert(got == case[3] and n == case[4], case[1] .. ": got " .. ("%q"):format(got) .. " " .. n)
end)

check.rows("template errors", {
  {"capture index beyond the captures", function() return string.gsub("ab", "(a)", "%2") end, "invalid capture index"},
  {"capture index without captures", function() return string.gsub("ab", "a", "%2") end, "invalid capture index"},
  {"unfinished capture", function() return string.gsub("ab", "(a", "%1") end, "unfinished capture"},
}, function(case)
  check.fails(case[1], case[2], case[3])
end)
