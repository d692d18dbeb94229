-- The os library: dates and times, environment, files, locale, clock and commands.
local check = dofile("../fixtures/check.lua")
local errorOf = check.errorOf

-- Registration: every function is there.
for _, fname in ipairs({"clock", "date", "difftime", "execute", "exit", "getenv", "remove", "rename",
                        "setlocale", "time", "tmpname"}) do
  assert(type(os[fname]) == "function", "os." .. fname)
end

-- os.date in UTC, as strings.
local utc = {
  {"!%Y-%m-%d %H:%M:%S", 0, "1970-01-01 00:00:00"},
  {"!%Y-%m-%d %H:%M:%S", 86399.9, "1970-01-01 23:59:59"},  -- truncated toward zero
  {"!%Y-%m-%d %H:%M:%S", -0.5, "1970-01-01 00:00:00"},
  {"!%Y-%m-%d %H:%M:%S", -1, "1969-12-31 23:59:59"},
  {"!%Y-%m-%d", 2^31, "2038-01-19"},                       -- beyond 32-bit time values
  {"!%Y-%m-%d %H:%M:%S", 4102444800, "2100-01-01 00:00:00"},
  {"!%j %a %b %%", 86400, "002 Fri Jan %"},
  {"!", 0, ""},
  {"!%", 0, "%"},             -- a '%' at the very end is copied
  {"!abc%", 0, "abc%"},
  {"!x%%y", 0, "x%y"},
  {"!%H", "3600", "01"},      -- a numeric string is a time
}
check.rows("utc", utc, function(case, i)
  local got = os.date(case[1], case[2])
  assert(got == case[3], "os.date case " .. i .. ": " .. tostring(got))
end)
assert(os.date("%") == "%", "os.date('%')")
assert(os.date("abc") == "abc", "os.date('abc')")
assert(type(os.date()) == "string" and #os.date() > 0, "os.date() uses %c")
assert(os.date("!%c", 0) == "Thu Jan  1 00:00:00 1970", "%c in the C locale: " .. os.date("!%c", 0))
assert(os.date(nil, 0) == os.date("%c", 0), "a nil format is %c")
assert(os.date("!%Y", nil) == os.date("!%Y"), "a nil time is now")
-- An expansion longer than the 200-byte buffer contributes nothing; the rest stays.
local long = string.rep("x", 250)
assert(os.date("!<" .. long .. ">", 0) == "<" .. long .. ">", "plain bytes are copied, however many")

-- os.date('*t') tables.
local t = os.date("!*t", 86400)
local want = {sec = 0, min = 0, hour = 0, day = 2, month = 1, year = 1970, wday = 6, yday = 2, isdst = false}
for k, v in pairs(want) do assert(t[k] == v, "!*t field " .. k .. ": " .. tostring(t[k])) end
local count = 0
for _ in pairs(t) do count = count + 1 end
assert(count == 9, "nine fields")
t = os.date("!*t", 951782400)  -- 2000-02-29 00:00:00 UTC, a leap day
assert(t.year == 2000 and t.month == 2 and t.day == 29 and t.yday == 60 and t.wday == 3, "leap day")
t = os.date("*t")
assert(type(t.isdst) == "boolean" and t.year >= 2024, "local *t now")
assert(os.date("!*t", 2^40).year == 36812, "far future years")

-- Times that cannot be broken down give nil.
for i, v in ipairs({1e300, -1e300, 1/0, -1/0, 0/0, 2^63}) do
  assert(os.date("!%Y", v) == nil, "os.date of an unrepresentable time " .. i)
  assert(os.date("*t", v) == nil, "os.date *t of an unrepresentable time " .. i)
end

local bad = {
  {function() return os.date({}) end, "bad argument #1 to 'date' (string expected, got table)"},
  {function() return os.date("%Y", "x") end, "bad argument #2 to 'date' (number expected, got string)"},
  {function() return os.time(1) end, "bad argument #1 to 'time' (table expected, got number)"},
  {function() return os.time({year = 2000, month = 1}) end, "field 'day' missing in date table"},
  {function() return os.time({year = 2000, day = 1}) end, "field 'month' missing in date table"},
  {function() return os.time({month = 1, day = 1}) end, "field 'year' missing in date table"},
  {function() return os.time({}) end, "field 'day' missing in date table"},
  {function() return os.time({year = "x", month = 1, day = 1}) end, "field 'year' missing in date table"},
  {function() return os.difftime() end, "bad argument #1 to 'difftime' (number expected, got no value)"},
  {function() return os.difftime(1, "x") end, "bad argument #2 to 'difftime' (number expected, got string)"},
  {function() return os.getenv() end, "bad argument #1 to 'getenv' (string expected, got no value)"},
  {function() return os.remove() end, "bad argument #1 to 'remove' (string expected, got no value)"},
  {function() return os.rename("a") end, "bad argument #2 to 'rename' (string expected, got no value)"},
  {function() return os.setlocale("C", "bogus") end, "bad argument #2 to 'setlocale' (invalid option 'bogus')"},
  {function() return os.exit("x") end, "bad argument #1 to 'exit' (number expected, got string)"},
}
check.rows("bad", bad, function(case, i)
  local m = errorOf(case[1])
  assert(m == case[2], "os error case " .. i .. ": " .. m)
end)

-- os.time with a table reads local time; round trips through os.date('*t').
local noon = os.time({year = 2000, month = 1, day = 1})
local back = os.date("*t", noon)
assert(back.year == 2000 and back.month == 1 and back.day == 1 and back.hour == 12 and back.min == 0
       and back.sec == 0, "hour defaults to 12, min and sec to 0")
assert(os.time({year = 2000, month = 1, day = 1, hour = 0}) == noon - 12 * 3600, "hour 0")
assert(os.time({year = "2000", month = "1", day = "1"}) == noon, "numeric strings")
assert(os.time({year = 2000, month = 1, day = 1.4}) == noon, "fields are rounded to integers")
local jan2001 = os.date("*t", os.time({year = 2000, month = 13, day = 1}))
assert(jan2001.year == 2001 and jan2001.month == 1 and jan2001.day == 1, "month 13 normalises")
local mar1 = os.date("*t", os.time({year = 2001, month = 2, day = 29}))
assert(mar1.month == 3 and mar1.day == 1, "Feb 29 of a common year normalises")
assert(os.time({year = 2100, month = 1, day = 1}) > 2^31, "dates after 2038 work")
assert(os.time({year = 2147483647, month = -2147483648, day = 1}) == nil, "a month too far back gives nil")
assert(os.time({year = -2147483648, month = 1, day = 1}) == nil, "a year too far back gives nil")
local now = os.time()
assert(type(now) == "number" and now > 1.7e9 and now == math.floor(now), "os.time() now")
assert(os.time(nil) - now <= 1, "os.time(nil) is now")
local t0 = os.date("*t", now)
assert(os.time(t0) == now, "os.time inverts os.date('*t')")
t0.isdst = nil
assert(math.abs(os.time(t0) - now) <= 3600, "isdst nil means unknown")

-- difftime
assert(os.difftime(10, 4) == 6, "difftime(10, 4)")
assert(os.difftime(10) == 10, "difftime(10)")
assert(os.difftime(10.9, 4.9) == 6, "times are truncated")
assert(os.difftime(1e300, 0) == 1e300, "differences beyond time_t")

-- getenv
assert(os.getenv("surely-not-set") == nil, "unset variable")
assert(os.getenv("PATH") and #os.getenv("PATH") > 0, "PATH is set")

-- remove and rename
local name = os.tmpname()
assert(type(name) == "string", "tmpname gives a string")
local f = io.open(name)
assert(f, "tmpname creates the file")
f:close()
local other = os.tmpname()
assert(other ~= name, "names differ")
assert(os.remove(other))
local r, m, e = os.remove(name .. ".none")
assert(r == nil and m == name .. ".none: No such file or directory" and e == 2, "remove missing: " .. tostring(m))
local moved = name .. ".moved"
assert(os.rename(name, moved) == true, "rename")
r, m, e = os.rename(name, moved)
assert(r == nil and m == name .. ": No such file or directory" and e == 2, "rename missing: " .. tostring(m))
assert(io.open(name) == nil and io.open(moved), "the file moved")
assert(os.remove(moved) == true, "remove returns true")

-- setlocale
assert(os.setlocale() == "C", "the locale starts as C")
assert(os.setlocale(nil, "numeric") == "C", "query of one category")
for _, cat in ipairs({"all", "collate", "ctype", "monetary", "numeric", "time"}) do
  assert(os.setlocale("C", cat) == "C", "set category " .. cat)
end
assert(os.setlocale("no-such-locale") == nil, "a failed request gives nil")
assert(os.setlocale("") ~= nil, "the environment's locale")
assert(os.setlocale("C") == "C", "back to C")

-- clock counts processor seconds: a busy loop over at least one second of wall time uses
-- about that much processor time (less when the machine is shared, never a thousandfold).
local c0 = os.clock()
local w0 = os.time()
while os.time() < w0 + 2 do end
local used = os.clock() - c0
assert(used > 0.05 and used < 10, "os.clock is in seconds: " .. used)

-- execute: the system() result; with no command, whether a shell exists.
assert(os.execute() ~= 0, "a command processor exists")
assert(os.execute("true") == 0, "true succeeds")
assert(os.execute("exit 3") == 3 * 256, "the raw wait status of exit 3")

-- exit ends the process at once with the code (default 0), flushing the C streams.
local exe = arg and arg[-1]
if exe then
  local out = os.tmpname()
  local cmd = string.format("%s -e 'io.write(\"flushed\") os.exit(7) print(\"not reached\")' > %s", exe, out)
  assert(os.execute(cmd) == 7 * 256, "os.exit(7)")
  local fo = assert(io.open(out))
  assert(fo:read("*a") == "flushed", "output written before exit is flushed")
  fo:close()
  assert(os.remove(out))
  assert(os.execute(exe .. " -e 'os.exit()'") == 0, "os.exit() exits with 0")
end

-- tmpname creates its file in $TMPDIR (or /tmp), and fails with a message when it cannot.
if exe then
  local function shell(cmd)
    local p = assert(io.popen(cmd))
    local out = p:read("*a")
    p:close()
    return out
  end
  local dir = os.tmpname()
  assert(os.remove(dir))
  assert(os.execute("mkdir '" .. dir .. "'") == 0)
  local made = shell("TMPDIR='" .. dir .. "' '" .. exe .. "' -e 'io.write(os.tmpname())'")
  assert(string.sub(made, 1, #dir + 1) == dir .. "/" and io.open(made), "tmpname in TMPDIR: " .. made)
  assert(os.remove(made))
  assert(os.remove(dir))
  local failed = shell("TMPDIR='" .. dir .. "' '" .. exe .. "' -e 'io.write(select(2, pcall(os.tmpname)))'")
  assert(failed == "unable to generate a unique filename", "tmpname failure: " .. failed)
  made = shell("env -u TMPDIR '" .. exe .. "' -e 'io.write(os.tmpname())'")
  assert(string.sub(made, 1, 5) == "/tmp/", "tmpname in /tmp: " .. made)
  assert(os.remove(made))
end
