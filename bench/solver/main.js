const n = process.argv[2] ? parseInt(process.argv[2]) : 8;
class Constraint {
  involves(v) { return this.a === v || this.b === v; }
  check(values) {
    this.solver.checks = this.solver.checks + 1;
    return this.ok(values[this.a], values[this.b]);
  }
}
class NotEqual extends Constraint {
  constructor(solver, a, b) { super(); this.solver = solver; this.a = a; this.b = b; }
  ok(x, y) { return x !== y; }
}
class NotDiagonal extends Constraint {
  constructor(solver, a, b) { super(); this.solver = solver; this.a = a; this.b = b; this.distance = b - a; }
  ok(x, y) { const d = x - y; return d !== this.distance && -d !== this.distance; }
}
class Variable {
  constructor(index, size) {
    this.index = index; this.domain = []; this.constraints = [];
    for (let v = 1; v <= size; v++) this.domain.push(v);
  }
  consistent(values) {
    for (const c of this.constraints) if (!c.check(values)) return false;
    return true;
  }
}
class Solver {
  constructor(size) {
    this.size = size; this.checks = 0; this.solutions = 0;
    this.vars = [null]; this.values = new Array(size + 1).fill(null);
    for (let i = 1; i <= size; i++) this.vars.push(new Variable(i, size));
    for (let b = 2; b <= size; b++) {
      for (let a = 1; a < b; a++) {
        const later = this.vars[b].constraints;
        later.push(new NotEqual(this, a, b));
        later.push(new NotDiagonal(this, a, b));
      }
    }
  }
  search(i) {
    if (i > this.size) { this.solutions = this.solutions + 1; return; }
    const v = this.vars[i];
    for (const d of v.domain) {
      this.values[i] = d;
      if (v.consistent(this.values)) this.search(i + 1);
    }
    this.values[i] = null;
  }
}
const s = new Solver(n);
s.search(1);
console.log(String(s.solutions * 1000000 + s.checks));
