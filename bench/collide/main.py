import sys
steps = int(sys.argv[1]) if len(sys.argv) > 1 else 100
count = 60

class Vec:
    __slots__ = ("x", "y")
    def __init__(self, x, y):
        self.x, self.y = x, y
    def __add__(self, b):
        return Vec(self.x + b.x, self.y + b.y)
    def __sub__(self, b):
        return Vec(self.x - b.x, self.y - b.y)
    def __mul__(self, s):
        return Vec(self.x * s, self.y * s)
    def dot(self, o):
        return self.x * o.x + self.y * o.y
    def len2(self):
        return self.dot(self)

class Body:
    def __init__(self, pos, vel, radius):
        self.pos, self.vel, self.radius = pos, vel, radius
    def move(self, dt, size):
        self.pos = self.pos + self.vel * dt
        p, v = self.pos, self.vel
        if p.x < 0 or p.x > size:
            self.vel = Vec(-v.x, v.y)
        if p.y < 0 or p.y > size:
            self.vel = Vec(self.vel.x, -v.y)
    def overlaps(self, other):
        r = self.radius + other.radius
        return (self.pos - other.pos).len2() < r * r

seed = 42
def random():
    global seed
    seed = (seed * 16807) % 2147483647
    return seed / 2147483647

bodies = []
for i in range(count):
    pos = Vec(random() * 100, random() * 100)
    vel = Vec(random() * 2 - 1, random() * 2 - 1)
    bodies.append(Body(pos, vel, 1 + random() * 2))
hits = 0
for _ in range(steps):
    for b in bodies:
        b.move(0.5, 100)
    for i in range(count - 1):
        a = bodies[i]
        for j in range(i + 1, count):
            if a.overlaps(bodies[j]):
                hits += 1
print(hits)
