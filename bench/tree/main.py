import sys
depth = int(sys.argv[1]) if len(sys.argv) > 1 else 15
def make(d):
    if d == 0:
        return []
    return [make(d - 1), make(d - 1)]
def count(t):
    if not t:
        return 1
    return 1 + count(t[0]) + count(t[1])
total = 0
for d in range(4, depth + 1, 2):
    for _ in range(2 ** (depth - d + 4)):
        total += count(make(d))
long = make(depth)
print(total + count(long))
