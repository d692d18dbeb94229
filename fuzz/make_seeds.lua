-- fuzz/make_seeds.lua: writes the seed corpus of the chunk fuzzer from small functions that
-- together use every instruction: for each, the precompiled chunk, and a code input (the main
-- function's register, parameter, vararg and upvalue bytes and its code words, after a first
-- byte that marks the kind, see fuzz/chunk_fuzz.cpp); and the source text itself as a seed of
-- the source fuzzer. Run from the repository root:
--   playpen-run fuzz/make_seeds.lua
local dir = "fuzz/corpus/chunk/"
local source_dir = "fuzz/corpus/source/"

local sources = {
  arith = "local a, b = ... a = a or 3 b = b or 4 return a + b, a - b, a * b, a / b, a % b, a ^ b, -a, #'xy'",
  bitwise = "local a, b = 12, 10 return a & b, a | b, a ^^ b, a << 2, a >> 1, ~a, !b",
  compare = "local a, b = 1, 2 local t = {} if a < b then t[1] = a == b end if a <= b and not (a > b) then t[2] = a ~= b end return t",
  numfor = "local s = 0 for i = 1, 10, 2 do s = s + i end for i = 3, 1, -1 do s = s - i end return s",
  genfor = "local t = {5, 6, 7, x = 1} local s = 0 for k, v in pairs(t) do s = s + v end for i, v in ipairs(t) do s = s + i end return s",
  closures = "local n = 0 local function inc(d) n = n + (d or 1) return n end local function twice(f) return function() f() return f() end end return twice(inc)()",
  varargs = "local function f(...) local a, b = ... return select('#', ...), {...}, a, b end return f(1, nil, 3)",
  setlist = "local t = {" .. string.rep("1, ", 60) .. "'a', 'b', ...} return #t",
  bigsetlist = "local t = {" .. string.rep("0, ", 520) .. "} return #t",
  concat = "local a, b, c = 'x', 2, 'z' return a .. b .. c, ('%d'):rep(2)",
  methods = "local o = {v = 1} function o:get() return self.v end function o.set(self, v) self.v = v end o:set(5) return o:get()",
  tailcall = "local function loop(n) if n == 0 then return 'done' end return loop(n - 1) end return loop(50)",
  globals = "x = 1 y = x + 1 local t = {z = y} t.w = t.z return t, z",
  loops = "local i, s = 0, 0 while i < 10 do i = i + 1 if i % 2 == 0 then continue end s = s + i end repeat i = i - 1 until i < 5 for j = 1, 3 do for k = 1, 3 do if k == 2 then break 2 end end end return s",
  pseudo = "local a = 1 local b = do return a + 1 end b = b() local c, d = 1, 2 c, d = $2 + 1, $1 c = $ * 2 return c, d",
  strings = "return 'a\\x41\\u00e9', \"n = \\$1 + 1\\\", [[long]], tostring(nil), tostring(true)",
  meta = "local mt = {__index = function(t, k) return k end, __add = function(a, b) return 1 end, __call = function(self, x) return x end} local t = setmetatable({}, mt) return t.q, t + t, t(3)",
  coroutines = "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end) return co(1), co(4)",
  errors = "local ok, e = pcall(function() local t = nil return t.x end) local ok2, e2 = pcall(error, {}) return ok, e, ok2",
  nested = "local function a() local function b() local function c() return 1 end return c end return b end return a()()()",
  loadbool = "local a = 1 local b = a > 0 local c = not b local d = a == 1 or false return b, c, d, nil",
  strlib = "return string.format('%5.2f %s %q', 1.5, 'x', 'y'), ('abc'):upper(), string.byte('A'), ('a,b'):find(',')",
  tablelib = "local t = {3, 1, 2} table.sort(t) table.insert(t, 4) return table.concat(t, ','), table.remove(t)",
}

local function int32(s, at)
  local a, b, c, d = s:byte(at, at + 3)
  return a + b * 256 + c * 65536 + d * 16777216
end

-- The code input of the main function of a dump.
local function codeInput(dump)
  local at = 13 + 4 + int32(dump, 13)  -- after the header and the source name
  at = at + 8                          -- first and last line
  local nups, params, vararg, registers = dump:byte(at, at + 3)
  local words = int32(dump, at + 4)
  local code = dump:sub(at + 8, at + 8 + 4 * (words - 1) - 1)  -- the final RETURN is added back
  return "C" .. string.char((registers - 1) % 250, params, vararg, nups) .. code
end

local names = {}
for name in pairs(sources) do names[#names + 1] = name end
table.sort(names)
for _, name in ipairs(names) do
  local f = assert(loadstring(sources[name], "=" .. name))
  local out = assert(io.open(dir .. name, "wb"))
  local dump = string.dump(f)
  out:write(dump)
  out:close()
  out = assert(io.open(dir .. name .. ".code", "wb"))
  out:write(codeInput(dump))
  out:close()
  out = assert(io.open(source_dir .. name .. ".lua", "wb"))
  out:write(sources[name])
  out:close()
end
print(#names .. " seeds written to " .. dir .. " and " .. source_dir)
