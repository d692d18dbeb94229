-- Reading formats: lines, numbers, counts, the rest of the file, end of input, and how one
-- failed format ends the list.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf
local pack = check.pack

local name = os.tmpname()

-- Writes text to the scratch file and opens it for reading.
local function over(text)
  local f = assert(io.open(name, "wb"))
  assert(f:write(text))
  f:close()
  return assert(io.open(name, "rb"))
end

-- Runs the formats on a file holding text: the results packed with their count.
local function readAll(text, ...)
  local f = over(text)
  local packed = pack(f:read(...))
  f:close()
  return packed
end

local cases = {
  -- text, formats, expected results (n = count)
  {"12 rest\nnext\n", {"*n", "*l"}, {n = 2, 12, " rest"}},
  {"x\n", {"*n", "*l"}, {n = 1, nil}},
  {"0x1A 1e2 -3.5", {"*n", "*n", "*n"}, {n = 3, 26, 100, -3.5}},
  {"line1\nline2", {"*l", "*l", "*l"}, {n = 3, "line1", "line2", nil}},
  {"line1\nline2\n", {}, {n = 1, "line1"}},
  {"", {}, {n = 1, nil}},
  {"\n", {"*l", "*l"}, {n = 2, "", nil}},
  {"abc", {0}, {n = 1, ""}},
  {"", {0}, {n = 1, nil}},
  {"", {"*a"}, {n = 1, ""}},
  {"", {"*a", "*a"}, {n = 2, "", ""}},
  {"abcdef", {2, 3, 5, 1}, {n = 4, "ab", "cde", "f", nil}},
  {"abc", {"*l", 1}, {n = 2, "abc", nil}},
  {"", {5, "*l"}, {n = 1, nil}},
  {"abc\ndef", {"*a"}, {n = 1, "abc\ndef"}},
  {"ab\0cd\nef", {"*l", "*l"}, {n = 2, "ab\0cd", "ef"}},  -- bytes after a zero byte are kept
  {"a\r\nb", {"*l"}, {n = 1, "a\r"}},
  {"7 8", {"*n", 0, "*n"}, {n = 3, 7, "", 8}},
  {"12", {"*number"}, {n = 1, 12}},  -- only the letter after '*' counts
  {"x", {"*line"}, {n = 1, "x"}},
}
check.rows("cases", cases, function(case, i)
  local got = readAll(case[1], unpack(case[2]))
  local want = case[3]
  local label = string.format("read case %d (%q)", i, case[1])
  assert(got.n == want.n, label .. ": " .. got.n .. " results, expected " .. want.n)
  for k = 1, want.n do
    assert(got[k] == want[k], label .. ": result " .. k .. " is " .. tostring(got[k]))
  end
end)

-- Reading a long line and a long file crosses the 512-byte pieces.
local long = string.rep("0123456789", 205)  -- 2050 bytes
local got = readAll(long .. "\n" .. long, "*l", "*a")
assert(got[1] == long and got[2] == long, "long line and long rest")
got = readAll(long, 1025, 1025, 1)
assert(#got[1] == 1025 and #got[2] == 1025 and got[3] == nil and got.n == 3, "counts over several pieces")
assert(got[1] .. got[2] == long, "counted pieces join to the text")

-- Bad formats are argument errors.
local f = over("abc\ndef")
local bad = {
  {function() return f:read("x") end, "bad argument #1 to 'read' (invalid option)"},
  {function() return f:read({}) end, "bad argument #1 to 'read' (invalid option)"},
  {function() return f:read("*x") end, "bad argument #1 to 'read' (invalid format)"},
  {function() return f:read("*l", "*") end, "bad argument #2 to 'read' (invalid format)"},
  {function() return io.read("x") end, "bad argument #1 to 'read' (invalid option)"},
  {function() return f:read("1") end, "bad argument #1 to 'read' (invalid option)"},  -- a count must be a number
}
check.rows("bad", bad, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "bad format " .. i .. ": " .. m)
end)
-- Formats before the bad one were read.
assert(f:read(1) == "d", "the line before the bad format was read")
f:close()

-- io.read reads from the default input.
f = over("first\nsecond\n")
local previous = io.input()
io.input(f)
assert(io.read() == "first", "io.read() reads a line of the default input")
assert(io.read("*a") == "second\n", "io.read formats from argument 1")
io.input(previous)
f:close()

-- Many formats need stack room: checked, not overflowed.
f = over(string.rep("x", 300))
local formats = {}
for i = 1, 300 do formats[i] = 1 end
local r = {f:read(unpack(formats))}
assert(#r == 300 and r[300] == "x", "300 formats")
f:close()

assert(os.remove(name))
