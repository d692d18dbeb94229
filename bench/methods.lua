-- bench/methods.lua: an object simulation dominated by method calls through "__index" classes
-- with one level of inheritance.
local start = os.clock()

local Particle = {}
Particle.__index = Particle
function Particle.new(x, y, dx, dy) return setmetatable({x = x, y = y, dx = dx, dy = dy, hits = 0}, Particle) end
function Particle:move(w, h)
  local x, y = self.x + self.dx, self.y + self.dy
  if x < 0 or x > w then self.dx = -self.dx; self:bounce() else self.x = x end
  if y < 0 or y > h then self.dy = -self.dy; self:bounce() else self.y = y end
end
function Particle:bounce() self.hits = self.hits + 1 end
function Particle:score() return self.hits end

local Heavy = setmetatable({}, {__index = Particle})
Heavy.__index = Heavy
function Heavy.new(x, y, dx, dy)
  local p = Particle.new(x, y, dx, dy)
  return setmetatable(p, Heavy)
end
function Heavy:bounce() self.hits = self.hits + 2 end

local objects = {}
for i = 1, 200 do
  local cls = (i % 3 == 0) and Heavy or Particle
  objects[i] = cls.new(i % 97, (i * 7) % 89, (i % 5) - 2.5, (i % 7) - 3.5)
end

for _ = 1, 20000 do
  for i = 1, #objects do objects[i]:move(100, 100) end
end
local total = 0
for i = 1, #objects do total = total + objects[i]:score() end
print("checksum: " .. total)
print(string.format("time: %.3f", os.clock() - start))
