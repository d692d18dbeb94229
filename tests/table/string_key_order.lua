-- The order in which next visits string keys after collisions, removals, re-insertions and
-- rehashes of the live keys: nodes keep their string's hash to place residents and to rehash,
-- so a wrong or stale kept hash would move keys (or lose them). The digests were taken from
-- the build before the hash was kept in the nodes.

-- The collector stays stopped: a cycle marks the keys of removed entries dead, and a later
-- insertion does not reuse a dead key's node, so the order would depend on when cycles run.
collectgarbage("stop")

-- A digest of the traversal order, and the number of keys visited.
local function orderDigest(t)
  local digest, count = 0, 0
  for k, v in pairs(t) do
    count = count + 1
    digest = (digest * 31 + #k * 7 + v) % 2147483647
  end
  return digest, count
end

local t = {}
for i = 1, 3000 do t["key" .. i] = i end
local d1, n1 = orderDigest(t)
for i = 1, 3000, 3 do t["key" .. i] = nil end  -- holes in the chains
for i = 1, 3000, 6 do t["key" .. i] = i + 1 end  -- removed keys come back
for i = 3001, 5000 do t["k" .. i] = i end  -- growth moves every key
local d2, n2 = orderDigest(t)
for i = 1, 5000 do
  if i % 10 ~= 0 then t["key" .. i] = nil; t["k" .. i] = nil end
end
for i = 1, 1500 do t["new" .. i] = i end  -- free nodes run out: a rehash of the live keys
local d3, n3 = orderDigest(t)

-- Keys of other kinds share the chains with the strings.
local mixed = {}
for i = 1, 400 do
  mixed["s" .. i] = i
  mixed[i + 0.5] = i
  mixed[i * 1000] = i
end
for i = 1, 400, 2 do mixed["s" .. i] = nil; mixed[i + 0.5] = nil end
for i = 401, 600 do mixed["s" .. i] = i end
local digest, count = 0, 0
for k, v in pairs(mixed) do
  count = count + 1
  digest = (digest * 31 + (type(k) == "string" and #k or k) + v) % 2147483647
end

local got = table.concat({d1, n1, d2, n2, d3, n3, digest, count}, " ")
assert(got == "1216911566 3000 1678467820 4500 704891106 1900 859029062 1000", "traversal digests: " .. got)
