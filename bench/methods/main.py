import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 300000

class Particle:
    def __init__(self, x, y, vx, vy):
        self.x, self.y, self.vx, self.vy, self.hits = x, y, vx, vy, 0
    def move(self, w, h):
        self.x = self.x + self.vx
        self.y = self.y + self.vy
        if self.x < 0 or self.x > w:
            self.vx = -self.vx
            self.hit()
        if self.y < 0 or self.y > h:
            self.vy = -self.vy
            self.hit()
    def hit(self):
        self.hits = self.hits + 1
    def score(self):
        return self.hits

class World:
    def __init__(self, count):
        self.w, self.h = 640, 480
        self.particles = [Particle(i * 7 % 640, i * 13 % 480, i % 5 + 1, i % 3 + 1) for i in range(1, count + 1)]
    def step(self):
        for p in self.particles:
            p.move(self.w, self.h)
    def total(self):
        return sum(p.score() for p in self.particles)

world = World(100)
for _ in range(n // 100):
    world.step()
print(world.total())
