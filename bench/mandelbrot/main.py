import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 200
limit = 50
inside = iterations = 0
for y in range(n):
    ci = 2.0 * y / n - 1.0
    for x in range(n):
        cr = 2.0 * x / n - 1.5
        zr, zi, k = 0.0, 0.0, 0
        while k < limit and zr * zr + zi * zi <= 4.0:
            zr, zi = zr * zr - zi * zi + cr, 2.0 * zr * zi + ci
            k = k + 1
        iterations = iterations + k
        if k == limit:
            inside = inside + 1
print(inside * 100000000 + iterations)
