-- string.dump and loading precompiled chunks: round trips keep behaviour and debug information;
-- damaged chunks are refused with "<name>: <reason> in precompiled chunk".

local function u32(s, pos)
  local a, b, c, d = s:byte(pos, pos + 3)
  return a + b * 256 + c * 65536 + d * 16777216
end

local function le32(n)
  if n < 0 then n = n + 4294967296 end
  return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256)
end

local function replace(s, pos, bytes) return s:sub(1, pos - 1) .. bytes .. s:sub(pos + #bytes) end

-- Offsets inside the main function record of a dump.
local function layout(d)
  local pos = 13
  local info = {source_size = pos}
  pos = pos + 4 + u32(d, pos)
  pos = pos + 8 + 4  -- first and last line, four bytes
  info.code_count = pos
  info.first_instruction = pos + 4
  pos = pos + 4 + 4 * u32(d, pos)
  info.constant_count = pos
  info.first_constant_tag = pos + 4
  return info
end

-- Round trip: results, errors with their line numbers, source, local and upvalue names.
local up = 10
local function sample(a, b)
  local sum = a + b
  if sum < 0 then error("negative") end
  local name = debug.getlocal(1, 3)
  return sum * 2, "text", true, nil, 0.5, name, up
end
local d = string.dump(sample)
assert(d:sub(1, 12) == "\27Lua\81\0\1\4\4\4\8\0", "header bytes")
local copy = assert(loadstring(d))
local r = {copy(1, 2)}
assert(r[1] == 6 and r[2] == "text" and r[3] == true and r[4] == nil and r[5] == 0.5, "round trip results")
assert(r[6] == "sum", "local names kept: " .. tostring(r[6]))
assert(r[7] == nil, "upvalues of a loaded function are fresh")
assert(debug.getupvalue(copy, 1) == "up", "upvalue names kept")
local info, original = debug.getinfo(copy, "S"), debug.getinfo(sample, "S")
assert(info.source == original.source and info.linedefined == original.linedefined and
  info.lastlinedefined == original.lastlinedefined, "source and lines kept")
local ok1, m1 = pcall(sample, -5, 1)
local ok2, m2 = pcall(copy, -5, 1)
assert(not ok1 and not ok2 and m1 == m2, "error positions kept: " .. tostring(m2))

-- Nested functions: the child's source is elided when equal to the parent's and restored.
local function outer()
  return function(x) return x + 1 end
end
local loaded_outer = assert(loadstring(string.dump(outer)))
local inner = loaded_outer()
assert(inner(41) == 42, "nested function runs")
assert(debug.getinfo(inner, "S").source == debug.getinfo(outer, "S").source, "nested source restored")

-- Strings with zero bytes and many constants survive.
local function constants()
  return "a\0b", -1.5e300, false, 2 ^ 53
end
local c1, c2, c3, c4 = assert(loadstring(string.dump(constants)))()
assert(c1 == "a\0b" and c2 == -1.5e300 and c3 == false and c4 == 2 ^ 53, "constants round trip")

-- A dump of a chunk compiled from text keeps the chunk name.
local chunk = assert(loadstring("return ...", "=named"))
assert(debug.getinfo(loadstring(string.dump(chunk)), "S").source == "=named", "chunk name kept")

local function refused(name, chunk_text, chunk_name, want)
  local f, msg = loadstring(chunk_text, chunk_name)
  assert(f == nil and msg == want, name .. ": got " .. tostring(msg))
end

local pos = layout(string.dump(constants))
local dc = string.dump(constants)
assert(dc:byte(pos.first_constant_tag) == 4, "the first constant of the sample is a string")
refused("short header", d:sub(1, 11), nil, "binary string: unexpected end in precompiled chunk")
refused("truncated body", d:sub(1, #d - 1), nil, "binary string: unexpected end in precompiled chunk")
refused("version byte", replace(d, 5, "\82"), nil, "binary string: bad header in precompiled chunk")
refused("named version byte", replace(d, 5, "\82"), "=x", "x: bad header in precompiled chunk")
refused("file name", replace(d, 9, "\8"), "@dir/file.out", "dir/file.out: bad header in precompiled chunk")
refused("constant tag", replace(dc, pos.first_constant_tag, "\2"), nil, "binary string: bad constant in precompiled chunk")
refused("negative count", replace(dc, pos.constant_count, le32(-1)), nil, "binary string: bad integer in precompiled chunk")
refused("bad instruction", replace(dc, pos.first_instruction, "\255\255\255\255"), nil,
  "binary string: bad code in precompiled chunk")
refused("absent string constant", replace(dc, pos.first_constant_tag + 1, le32(0)) , nil,
  "binary string: bad constant in precompiled chunk")

-- Deeply nested function records count as native calls and are refused beyond the limit.
local empty = string.dump(loadstring(""))
local ep = layout(empty)
local empty_code = empty:sub(ep.code_count, ep.constant_count - 1)  -- count and words
local function nested(depth)
  local record = le32(0) .. le32(0) .. le32(0) .. "\0\0\2\2" .. empty_code .. le32(0)
  if depth > 1 then
    record = record .. le32(1) .. nested(depth - 1)
  else
    record = record .. le32(0)
  end
  return record .. le32(0) .. le32(0) .. le32(0)
end
local header = empty:sub(1, 12)
assert(loadstring(header .. nested(20)), "moderate nesting loads")
refused("code too deep", header .. nested(260), nil, "binary string: code too deep in precompiled chunk")

-- Native functions cannot be dumped.
local ok, msg = pcall(string.dump, print)
assert(not ok and msg:sub(-29) == "unable to dump given function", "dump native: " .. tostring(msg))
ok, msg = pcall(string.dump, 1)
assert(not ok and msg:find("function expected, got number", 1, true), "dump number: " .. tostring(msg))
