import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000000
s = 0
for i in range(1, n + 1):
    s = (s + i * i) % 1000003
print(s)
