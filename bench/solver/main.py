import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 8

class Constraint:
    def involves(self, var):
        return self.a == var or self.b == var
    def check(self, values):
        self.solver.checks = self.solver.checks + 1
        return self.ok(values[self.a], values[self.b])

class NotEqual(Constraint):
    def __init__(self, solver, a, b):
        self.solver, self.a, self.b = solver, a, b
    def ok(self, x, y):
        return x != y

class NotDiagonal(Constraint):
    def __init__(self, solver, a, b):
        self.solver, self.a, self.b, self.distance = solver, a, b, b - a
    def ok(self, x, y):
        d = x - y
        return d != self.distance and -d != self.distance

class Variable:
    def __init__(self, index, size):
        self.index = index
        self.domain = [v for v in range(1, size + 1)]
        self.constraints = []
    def consistent(self, values):
        for c in self.constraints:
            if not c.check(values):
                return False
        return True

class Solver:
    def __init__(self, size):
        self.size, self.checks, self.solutions = size, 0, 0
        self.vars = [None] + [Variable(i, size) for i in range(1, size + 1)]
        self.values = [None] * (size + 1)
        for b in range(2, size + 1):
            for a in range(1, b):
                later = self.vars[b].constraints
                later.append(NotEqual(self, a, b))
                later.append(NotDiagonal(self, a, b))
    def search(self, i):
        if i > self.size:
            self.solutions = self.solutions + 1
            return
        var = self.vars[i]
        for v in var.domain:
            self.values[i] = v
            if var.consistent(self.values):
                self.search(i + 1)
        self.values[i] = None

s = Solver(n)
s.search(1)
print(s.solutions * 1000000 + s.checks)
