-- bench/gc_memory.lua: memory comes back in proportion to allocation. About 10 MB stay live
-- (10000 strings of 1 KB, replaced one by one) while the script allocates 2 GB in total of
-- short-lived strings and tables; prints the peak resident size the kernel saw.
-- Usage: playpen-run bench/gc_memory.lua [megabytes to allocate]
local total_mb = tonumber(arg and arg[1]) or 2048
-- Strings repeat their number throughout, in a unit of odd length: the string hash samples at
-- most 32 bytes at a stride that is a power of two, so strings differing only at one end, or in
-- a unit whose length divides that stride, would share hash buckets.
local function text(i)
  local unit = i .. ","
  if #unit % 2 == 0 then unit = unit .. ";" end
  return string.rep(unit, math.floor(1000 / #unit))
end
local live = {}
for i = 1, 10000 do live[i] = text(i) end
local allocated, i = 0, 0
local start = os.clock()
while allocated < total_mb * 1048576 do
  i = i + 1
  local s = text(i)                       -- about 1 KB of string
  local t = {s, i, {i}}                   -- and two small tables
  live[i % 10000 + 1] = (i % 7 == 0) and s or live[i % 10000 + 1]
  allocated = allocated + #s + 200
end
local function status(field)
  local f = io.open("/proc/self/status")
  if not f then return "?" end
  for line in f:lines() do
    local v = line:match("^" .. field .. ":%s*(%d+)")
    if v then f:close() return tonumber(v) / 1024 end
  end
  f:close()
  return "?"
end
print(string.format("allocated %.0f MB, live heap now %.1f MB, peak resident %.1f MB, %.2f s",
  allocated / 1048576, collectgarbage("count") / 1024, status("VmHWM"), os.clock() - start))
