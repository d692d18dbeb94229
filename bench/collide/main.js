const steps = process.argv[2] ? parseInt(process.argv[2]) : 100;
const count = 60;
class Vec {
  constructor(x, y) { this.x = x; this.y = y; }
  add(b) { return new Vec(this.x + b.x, this.y + b.y); }
  sub(b) { return new Vec(this.x - b.x, this.y - b.y); }
  mul(s) { return new Vec(this.x * s, this.y * s); }
  dot(o) { return this.x * o.x + this.y * o.y; }
  len2() { return this.dot(this); }
}
class Body {
  constructor(pos, vel, radius) { this.pos = pos; this.vel = vel; this.radius = radius; }
  move(dt, size) {
    this.pos = this.pos.add(this.vel.mul(dt));
    const p = this.pos, v = this.vel;
    if (p.x < 0 || p.x > size) this.vel = new Vec(-v.x, v.y);
    if (p.y < 0 || p.y > size) this.vel = new Vec(this.vel.x, -v.y);
  }
  overlaps(other) {
    const r = this.radius + other.radius;
    return this.pos.sub(other.pos).len2() < r * r;
  }
}
let seed = 42;
function random() { seed = (seed * 16807) % 2147483647; return seed / 2147483647; }
const bodies = [];
for (let i = 0; i < count; i++) {
  const pos = new Vec(random() * 100, random() * 100);
  const vel = new Vec(random() * 2 - 1, random() * 2 - 1);
  bodies.push(new Body(pos, vel, 1 + random() * 2));
}
let hits = 0;
for (let s = 0; s < steps; s++) {
  for (const b of bodies) b.move(0.5, 100);
  for (let i = 0; i < count - 1; i++) {
    const a = bodies[i];
    for (let j = i + 1; j < count; j++) if (a.overlaps(bodies[j])) hits++;
  }
}
console.log(String(hits));
