import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000

class Task:
    def __init__(self, id):
        self.id, self.work, self.done, self.waits = id, id % 17 + 5, 0, 0
    def remaining(self):
        return self.work - self.done
    def advance(self, amount):
        self.done = self.done + amount
        return self.remaining() <= 0
    def run(self, s):
        return self.advance(1)

class CpuTask(Task):
    def run(self, s):
        return self.advance(s.quantum)

class IoTask(Task):
    def run(self, s):
        if self.waits > 0:
            self.waits = self.waits - 1
            return False
        self.waits = self.id % 3
        return self.advance(1)

class BurstTask(CpuTask):
    def run(self, s):
        if s.clock % 4 == 0:
            return self.advance(s.quantum * 2)
        return CpuTask.run(self, s)

classes = [Task, CpuTask, IoTask, BurstTask]

class Scheduler:
    def __init__(self, limit):
        self.quantum, self.clock, self.spawned, self.finished, self.checksum = 3, 0, 0, 0, 0
        self.limit, self.queue = limit, []
    def spawn(self):
        self.spawned = self.spawned + 1
        id = self.spawned
        self.queue.append(classes[id % 4](id))
    def finish(self, task):
        self.finished = self.finished + 1
        self.checksum = (self.checksum + task.id * self.clock) % 1000000007
        if self.spawned < self.limit:
            self.spawn()
    def round(self):
        current = self.queue
        self.queue = []
        q = self.queue
        for task in current:
            self.clock = self.clock + 1
            if task.run(self):
                self.finish(task)
            else:
                q.append(task)
    def run_all(self):
        for _ in range(100):
            self.spawn()
        while self.queue:
            self.round()
        return self.finished + self.checksum

print(Scheduler(n).run_all())
