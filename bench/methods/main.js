const n = process.argv[2] ? parseInt(process.argv[2]) : 300000;
class Particle {
  constructor(x, y, vx, vy) { this.x = x; this.y = y; this.vx = vx; this.vy = vy; this.hits = 0; }
  move(w, h) {
    this.x = this.x + this.vx;
    this.y = this.y + this.vy;
    if (this.x < 0 || this.x > w) { this.vx = -this.vx; this.hit(); }
    if (this.y < 0 || this.y > h) { this.vy = -this.vy; this.hit(); }
  }
  hit() { this.hits = this.hits + 1; }
  score() { return this.hits; }
}
class World {
  constructor(count) {
    this.w = 640; this.h = 480; this.particles = [];
    for (let i = 1; i <= count; i++) this.particles.push(new Particle(i * 7 % 640, i * 13 % 480, i % 5 + 1, i % 3 + 1));
  }
  step() { for (const p of this.particles) p.move(this.w, this.h); }
  total() { let t = 0; for (const p of this.particles) t += p.score(); return t; }
}
const world = new World(100);
for (let k = 0; k < Math.floor(n / 100); k++) world.step();
console.log(String(world.total()));
