const n = process.argv[2] ? parseInt(process.argv[2]) : 100000;
class Task {
  constructor(id) { this.id = id; this.work = id % 17 + 5; this.done = 0; this.waits = 0; }
  remaining() { return this.work - this.done; }
  advance(amount) { this.done = this.done + amount; return this.remaining() <= 0; }
  run(s) { return this.advance(1); }
}
class CpuTask extends Task { run(s) { return this.advance(s.quantum); } }
class IoTask extends Task {
  run(s) {
    if (this.waits > 0) { this.waits = this.waits - 1; return false; }
    this.waits = this.id % 3;
    return this.advance(1);
  }
}
class BurstTask extends CpuTask {
  run(s) {
    if (s.clock % 4 === 0) return this.advance(s.quantum * 2);
    return CpuTask.prototype.run.call(this, s);
  }
}
const classes = [Task, CpuTask, IoTask, BurstTask];
class Scheduler {
  constructor(limit) {
    this.quantum = 3; this.clock = 0; this.spawned = 0; this.finished = 0; this.checksum = 0;
    this.limit = limit; this.queue = [];
  }
  spawn() {
    this.spawned = this.spawned + 1;
    const id = this.spawned;
    this.queue.push(new classes[id % 4](id));
  }
  finish(task) {
    this.finished = this.finished + 1;
    this.checksum = (this.checksum + task.id * this.clock) % 1000000007;
    if (this.spawned < this.limit) this.spawn();
  }
  round() {
    const current = this.queue;
    this.queue = [];
    const q = this.queue;
    for (const task of current) {
      this.clock = this.clock + 1;
      if (task.run(this)) this.finish(task); else q.push(task);
    }
  }
  runAll() {
    for (let i = 0; i < 100; i++) this.spawn();
    while (this.queue.length > 0) this.round();
    return this.finished + this.checksum;
  }
}
console.log(String(new Scheduler(n).runAll()));
