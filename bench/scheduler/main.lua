-- Task scheduler simulation: a class hierarchy through __index, method calls and tail calls.
local n = tonumber(arg and arg[1]) or 100000

local Task = {}
Task.__index = Task
function Task.new(class, id)
  return setmetatable({id = id, work = id % 17 + 5, done = 0, waits = 0}, class)
end
function Task:remaining() return self.work - self.done end
function Task:advance(amount)
  self.done = self.done + amount
  return self:remaining() <= 0
end
function Task:run(s) return self:advance(1) end

local CpuTask = setmetatable({}, {__index = Task})
CpuTask.__index = CpuTask
function CpuTask:run(s) return self:advance(s.quantum) end

local IoTask = setmetatable({}, {__index = Task})
IoTask.__index = IoTask
function IoTask:run(s)
  if self.waits > 0 then
    self.waits = self.waits - 1
    return false
  end
  self.waits = self.id % 3
  return self:advance(1)
end

local BurstTask = setmetatable({}, {__index = CpuTask})
BurstTask.__index = BurstTask
function BurstTask:run(s)
  if s.clock % 4 == 0 then return self:advance(s.quantum * 2) end
  return CpuTask.run(self, s)
end

local classes = {Task, CpuTask, IoTask, BurstTask}

local Scheduler = {}
Scheduler.__index = Scheduler
function Scheduler.new(limit)
  return setmetatable({quantum = 3, clock = 0, spawned = 0, finished = 0, checksum = 0,
                       limit = limit, queue = {}}, Scheduler)
end
function Scheduler:spawn()
  self.spawned = self.spawned + 1
  local id = self.spawned
  local q = self.queue
  q[#q + 1] = Task.new(classes[id % 4 + 1], id)
end
function Scheduler:finish(task)
  self.finished = self.finished + 1
  self.checksum = (self.checksum + task.id * self.clock) % 1000000007
  if self.spawned < self.limit then self:spawn() end
end
function Scheduler:round()
  local current = self.queue
  self.queue = {}
  local q = self.queue
  for i = 1, #current do
    local task = current[i]
    self.clock = self.clock + 1
    if task:run(self) then self:finish(task) else q[#q + 1] = task end
  end
end
function Scheduler:runAll()
  for _ = 1, 100 do self:spawn() end
  while #self.queue > 0 do self:round() end
  return self.finished + self.checksum
end

print(Scheduler.new(n):runAll())
