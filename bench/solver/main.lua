-- Class-based constraint solver: n queens as variables and binary constraints, solved by
-- backtracking with virtual checks through a two-level class hierarchy.
local n = tonumber(arg and arg[1]) or 8

local Constraint = {}
Constraint.__index = Constraint
function Constraint:involves(var) return self.a == var or self.b == var end
function Constraint:check(values)
  self.solver.checks = self.solver.checks + 1
  return self:ok(values[self.a], values[self.b])
end

local NotEqual = setmetatable({}, {__index = Constraint})
NotEqual.__index = NotEqual
function NotEqual.new(solver, a, b) return setmetatable({solver = solver, a = a, b = b}, NotEqual) end
function NotEqual:ok(x, y) return x ~= y end

local NotDiagonal = setmetatable({}, {__index = Constraint})
NotDiagonal.__index = NotDiagonal
function NotDiagonal.new(solver, a, b)
  return setmetatable({solver = solver, a = a, b = b, distance = b - a}, NotDiagonal)
end
function NotDiagonal:ok(x, y)
  local d = x - y
  return d ~= self.distance and -d ~= self.distance
end

local Variable = {}
Variable.__index = Variable
function Variable.new(index, size)
  local domain = {}
  for v = 1, size do domain[v] = v end
  return setmetatable({index = index, domain = domain, constraints = {}}, Variable)
end
function Variable:consistent(values)
  local cs = self.constraints
  for i = 1, #cs do
    if not cs[i]:check(values) then return false end
  end
  return true
end

local Solver = {}
Solver.__index = Solver
function Solver.new(size)
  local s = setmetatable({size = size, vars = {}, values = {}, checks = 0, solutions = 0}, Solver)
  for i = 1, size do s.vars[i] = Variable.new(i, size) end
  for b = 2, size do
    for a = 1, b - 1 do
      local later = s.vars[b].constraints
      later[#later + 1] = NotEqual.new(s, a, b)
      later[#later + 1] = NotDiagonal.new(s, a, b)
    end
  end
  return s
end
function Solver:search(i)
  if i > self.size then
    self.solutions = self.solutions + 1
    return
  end
  local var = self.vars[i]
  local domain = var.domain
  for k = 1, #domain do
    self.values[i] = domain[k]
    if var:consistent(self.values) then self:search(i + 1) end
  end
  self.values[i] = nil
end

local s = Solver.new(n)
s:search(1)
print(s.solutions * 1000000 + s.checks)
