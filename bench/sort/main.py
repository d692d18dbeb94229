import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
seed = 42
a = []
for _ in range(n):
    seed = (seed * 16807) % 2147483647
    a.append(seed % 1000000)
a.sort()
check = 0
for i in range(1, n + 1, 97):
    check += a[i - 1] * (i % 13)
b = []
for i in range(1, n // 2 + 1):
    b.append(a[(i * 7919) % n])
b.sort(key=lambda x: -x)
for i in range(1, len(b) + 1, 89):
    check += b[i - 1]
s = []
for i in range(1, n // 4 + 1):
    s.append(str(a[(i * 104729) % n]))
s.sort()
for i in range(1, len(s) + 1, 101):
    check += len(s[i - 1]) + ord(s[i - 1][0])
print(check)
