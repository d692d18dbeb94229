-- Collision detection with vectors: a Vec class with arithmetic metamethods, moving circles
-- that bounce off the walls, and an all-pairs overlap test every step.
local steps = tonumber(arg and arg[1]) or 100
local count = 60

local Vec = {}
Vec.__index = Vec
local function vec(x, y) return setmetatable({x = x, y = y}, Vec) end
Vec.__add = function(a, b) return vec(a.x + b.x, a.y + b.y) end
Vec.__sub = function(a, b) return vec(a.x - b.x, a.y - b.y) end
Vec.__mul = function(a, s) return vec(a.x * s, a.y * s) end
function Vec:dot(o) return self.x * o.x + self.y * o.y end
function Vec:len2() return self:dot(self) end

local Body = {}
Body.__index = Body
function Body.new(pos, vel, radius) return setmetatable({pos = pos, vel = vel, radius = radius}, Body) end
function Body:move(dt, size)
  self.pos = self.pos + self.vel * dt
  local p, v = self.pos, self.vel
  if p.x < 0 or p.x > size then self.vel = vec(-v.x, v.y) end
  if p.y < 0 or p.y > size then self.vel = vec(self.vel.x, -v.y) end
end
function Body:overlaps(other)
  local r = self.radius + other.radius
  return (self.pos - other.pos):len2() < r * r
end

local seed = 42
local function random()
  seed = (seed * 16807) % 2147483647
  return seed / 2147483647
end

local bodies = {}
for i = 1, count do
  bodies[i] = Body.new(vec(random() * 100, random() * 100), vec(random() * 2 - 1, random() * 2 - 1),
                       1 + random() * 2)
end
local hits = 0
for _ = 1, steps do
  for i = 1, count do bodies[i]:move(0.5, 100) end
  for i = 1, count - 1 do
    local a = bodies[i]
    for j = i + 1, count do
      if a:overlaps(bodies[j]) then hits = hits + 1 end
    end
  end
end
print(hits)
