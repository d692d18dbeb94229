-- Frames of script calls set up and taken down by the interpreter loop's own paths: fresh
-- registers of every small count read nil (through the locals and through debug.getlocal),
-- results of fixed-count returns for native callers and for arithmetic handlers, hooks set
-- while a call is under way, tail calls of every argument count, frames that grow the stack,
-- and yields from several calls deep.
local check = dofile("../fixtures/check.lua")
local pack, same = check.pack, check.same

-- Fills the stack region the next calls use with non-nil values.
local function dirty()
  local a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16 =
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16
  return a1 + a16
end

-- fresh[n](p) declares n locals without values and returns p and them; reads[n](p) returns
-- what debug.getlocal sees in its registers after p (the locals, then temporaries).
local fresh, reads = {}, {}
for n = 0, 10 do
  local names = {}
  for i = 1, n do names[i] = "l" .. i end
  local list = table.concat(names, ", ")
  local decl = n > 0 and ("local " .. list .. "; ") or ""
  fresh[n] = loadstring("return function(p) " .. decl .. "return p" .. (n > 0 and ", " .. list or "") .. " end")()
  reads[n] = loadstring("return function(p) " .. decl ..
    "local seen = {} for i = 2, " .. (n + 1) .. " do local name, v = debug.getlocal(1, i) seen[#seen + 1] = v == nil end " ..
    "return seen end")()
end

for n = 0, 10 do
  local want = {n = n + 1, "p"}
  dirty()
  same("fresh registers, call, " .. n, pack(fresh[n]("p")), want)
  dirty()
  same("fresh registers, tail call, " .. n, pack((function(a, b, c, d, e, f) return fresh[n](a) end)("p", 1, 2, 3, 4, 5)), want)
  dirty()
  local got = pack(pcall(fresh[n], "p"))
  same("fresh registers, pcall, " .. n, pack(unpack(got, 2, got.n)), want)
  dirty()
  for i, is_nil in ipairs(reads[n]("p")) do assert(is_nil, "debug.getlocal sees nil, " .. n .. ": register " .. i) end
end

-- Every register of a new frame, named or not, seen by a line hook at the frame's first
-- instruction: nil above the parameter, whatever the stack held there before. plain[n] has
-- n + 1 registers (2 at least); what debug.getlocal shows above them is the hook's own.
local plain = {}
for n = 0, 10 do
  local names = {}
  for i = 1, n do names[i] = "l" .. i end
  plain[n] = loadstring("return function(p) " .. (n > 0 and ("local " .. table.concat(names, ", ") .. "; ") or "") .. "return p end")()
end
local target, registers, seen
local function inspect()
  if seen ~= nil or debug.getinfo(2, "f").func ~= target then return end
  seen = {}
  for i = 2, registers do
    local name, v = debug.getlocal(2, i)
    seen[#seen + 1] = name ~= nil and v == nil
  end
end
local function probe(n)
  target, registers, seen = plain[n], math.max(n + 1, 2), nil
  dirty()
  debug.sethook(inspect, "l")
  plain[n]("p")
  debug.sethook()
  return seen
end
for n = 0, 10 do
  local nils = probe(n)
  assert(#nils == math.max(n, 1), "registers seen by the line hook, " .. n .. ": " .. #nils)
  for i, is_nil in ipairs(nils) do assert(is_nil, "register seen by the line hook, " .. n .. ": " .. i) end
end

-- A comparator with fresh locals, called by table.sort for every comparison.
local list = {5, 3, 9, 1, 7, 2, 8}
table.sort(list, function(x, y)
  local a, b, c, d, e
  assert(a == nil and b == nil and c == nil and d == nil and e == nil, "comparator locals start nil")
  dirty()
  return x < y
end)
same("sorted with a dirtying comparator", pack(unpack(list)), pack(1, 2, 3, 5, 7, 8, 9))

-- Fixed-count returns to native callers: none, one, several results.
local function none() return end
local function one() return 1 end
local function three() return 1, 2, 3 end
same("pcall of none", pack(pcall(none)), pack(true))
same("pcall of one", pack(pcall(one)), pack(true, 1))
same("pcall of three", pack(pcall(three)), pack(true, 1, 2, 3))
same("gsub callback results", pack(("abc"):gsub("%w", function(c)
  if c == "a" then return end
  if c == "b" then return "B", "ignored" end
  return false
end)), pack("aBc", 3))
local order = {3, 1, 2}
table.sort(order, function(x, y) if x < y then return true, "extra" end end)
same("comparator returning one or two values", pack(unpack(order)), pack(1, 2, 3))

-- Arithmetic handlers written in script: their first result (nil when none) lands in the
-- instruction's register, inside larger expressions too.
local mt = {}
local function box(v) return setmetatable({v = v}, mt) end
mt.__add = function(a, b) return (type(a) == "table" and a.v or a) + (type(b) == "table" and b.v or b), "second" end
mt.__sub = function() return end
mt.__mul = function(a, b) return three() end  -- a tail call with three results
mt.__unm = function(a) local t = {} for i = 1, 20 do t[i] = i end return -a.v end
mt.__and = function(a, b) return a.v & b end
local x = box(10)
same("handler result", pack(x + 1), pack(11))
same("handler result in an expression", pack(2 * (x + 5) + (1 + x)), pack(41))
same("handler without results", pack(x - 1), pack(nil))
same("handler tail-calling", pack(x * 2), pack(1))
same("unary handler", pack(-x), pack(-10))
same("bitwise handler", pack(x & 6), pack(2))
local function nested(depth) if depth == 0 then return x + 0 end return nested(depth - 1) + 1 end
same("handler results under nested calls", pack(nested(50)), pack(60))

-- Hooks set and removed while calls are under way: the returns after the hook is set are
-- reported, those after it is removed are not.
local events = {}
local function record(event) events[#events + 1] = event end
local function inner() debug.sethook(record, "r") return 1 end
local function outer() local v = inner() return v + 1 end
assert(outer() == 2, "hooked calls still return their results")
debug.sethook()
same("returns reported once the hook is set", pack(unpack(events)), pack("return", "return", "return", "return"))

-- Tail calls with every argument count, before and while call and return hooks run.
local function params3(a, b, c) return a, b, c end
local callers = {}
for count = 0, 6 do
  local args = {}
  for i = 1, count do args[i] = tostring(i) end
  callers[count] = loadstring("local f = ... return function() return f(" .. table.concat(args, ", ") .. ") end")(params3)
end
local function wanted(count) return pack(count >= 1 and 1 or nil, count >= 2 and 2 or nil, count >= 3 and 3 or nil) end
local function runCallers()
  local results = {}
  for count = 0, 6 do results[count] = pack(callers[count]()) end
  return results
end
local function checkResults(label, results)
  for count = 0, 6 do
    local r = results[count]
    same(label .. ", " .. count .. " arguments", pack(tonumber(r[1]), tonumber(r[2]), tonumber(r[3])), wanted(count))
  end
end
checkResults("tail call", runCallers())
events = {}
debug.sethook(record, "cr")
local hooked = runCallers()
debug.sethook()
checkResults("hooked tail call", hooked)
local counts = {}
for _, e in ipairs(events) do counts[e] = (counts[e] or 0) + 1 end
-- Each of the 7 callers is called and tail-calls params3 (two calls, one return and one tail
-- return); pack and the select inside it are called and return 7 times each; runCallers once;
-- sethook returns once (when set) and is called once (when removed).
same("hook events around tail calls", pack(counts.call, counts["return"], counts["tail return"]), pack(30, 23, 7))

-- Frames that need the stack to grow: deep recursion through large frames, reached by calls
-- and by tail calls, and a stack overflow that leaves calls working afterwards.
local big = loadstring("local f f = function(n) local w = 1 local " .. ("v, "):rep(150) ..
  "v if n == 0 then return w end return f(n - 1) + 1 end return f")()
assert(big(300) == 301, "recursion through large frames")
local function small(n) if n == 0 then return big(3) end return small(n - 1) end
assert(small(100) == 4, "tail call into a large frame near the top of the stack")
local function forever(n) return 1 + forever(n + 1) end
check.fails("stack overflow", function() forever(1) end, "stack overflow")
assert(big(200) == 201, "calls after a stack overflow")

-- Yields from several calls deep; the frames continue with their values after each resume.
local function level3(v) local got = coroutine.yield(v) return got * 2 end
local function level2(v) local r = level3(v + 1) return r + 1 end
local function level1(v) return level2(v + 1) + 1 end
local co = coroutine.create(level1)
same("first yield", pack(coroutine.resume(co, 1)), pack(true, 3))
same("finished", pack(coroutine.resume(co, 10)), pack(true, 22))
