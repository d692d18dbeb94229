import sys, math
n = int(sys.argv[1]) if len(sys.argv) > 1 else 100
def A(i, j):
    ij = i + j - 1
    return 1.0 / (ij * (ij - 1) * 0.5 + i)
def Av(x, y, N):
    for i in range(1, N + 1):
        a = 0
        for j in range(1, N + 1):
            a = a + x[j] * A(i, j)
        y[i] = a
def Atv(x, y, N):
    for i in range(1, N + 1):
        a = 0
        for j in range(1, N + 1):
            a = a + x[j] * A(j, i)
        y[i] = a
def AtAv(x, y, t, N):
    Av(x, t, N)
    Atv(t, y, N)
u = [1.0] * (n + 1)
v = [0.0] * (n + 1)
t = [0.0] * (n + 1)
for _ in range(10):
    AtAv(u, v, t, n)
    AtAv(v, u, t, n)
vBv = vv = 0
for i in range(1, n + 1):
    vBv = vBv + u[i] * v[i]
    vv = vv + v[i] * v[i]
print("%0.9f" % math.sqrt(vBv / vv))
