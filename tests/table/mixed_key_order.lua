-- The order in which next visits number and boolean keys that the hash part holds (fractions,
-- negative and large integers, -0, true and false) through growth, removals and re-insertions,
-- and the key -0 kept as it was stored. The digests were taken from the build before a raw set
-- found and inserted such keys from one main position.
-- expect: 1537301610	6002	1243618409	5601
-- expect: -inf	zero	zero	zero
-- expect: -inf	again

collectgarbage("stop")  -- see string_key_order.lua: dead keys would make the order depend on cycles

local function orderDigest(t)
  local digest, count = 0, 0
  for k, v in pairs(t) do
    count = count + 1
    local code = type(k) == "number" and k % 1000003 or (k and 17 or 29)
    digest = (digest * 31 + math.floor(code * 7) + v) % 2147483647
  end
  return digest, count
end

local t = {[true] = 1, [false] = 2}
for i = 1, 2000 do t[i + 0.5] = i; t[-i] = i; t[i * 100003] = i end
local d1, n1 = orderDigest(t)
for i = 1, 2000, 3 do t[i + 0.5] = nil; t[-i] = nil end
for i = 1, 2000, 6 do t[-i] = i + 1 end
t[true] = nil
for i = 1, 600 do t[i * 2^30] = i end
local d2, n2 = orderDigest(t)
print(d1, n1, d2, n2)

local z = {}
z[-0.0] = "zero"
local k, v = next(z)
print(1 / k, v, z[0], rawget(z, 0))
rawset(z, 0, "again")
k, v = next(z)
print(1 / k, v)
