import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
parts = ["w" + str(i % 1000) for i in range(1, n + 1)]
total = 0
for r in range(1, 6):
    s = ("," if r % 2 == 0 else "").join(parts)
    total += len(s) + ord(s[-1])
print(total)
