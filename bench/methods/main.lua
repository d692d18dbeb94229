-- Method calls on objects: particles moved by a simulated world.
local n = tonumber(arg and arg[1]) or 300000
local Particle = {}
Particle.__index = Particle

function Particle.new(x, y, vx, vy)
  return setmetatable({x = x, y = y, vx = vx, vy = vy, hits = 0}, Particle)
end

function Particle:move(w, h)
  self.x = self.x + self.vx
  self.y = self.y + self.vy
  if self.x < 0 or self.x > w then self.vx = -self.vx; self:hit() end
  if self.y < 0 or self.y > h then self.vy = -self.vy; self:hit() end
end

function Particle:hit() self.hits = self.hits + 1 end
function Particle:score() return self.hits end

local World = {}
World.__index = World
function World.new(count)
  local w = setmetatable({w = 640, h = 480, particles = {}}, World)
  for i = 1, count do
    w.particles[i] = Particle.new(i * 7 % 640, i * 13 % 480, i % 5 + 1, i % 3 + 1)
  end
  return w
end

function World:step()
  local ps = self.particles
  for i = 1, #ps do ps[i]:move(self.w, self.h) end
end

function World:total()
  local t = 0
  for _, p in ipairs(self.particles) do t = t + p:score() end
  return t
end

local world = World.new(100)
for _ = 1, n / 100 do world:step() end
print(world:total())
