import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
total = 0
for _ in range(3):
    composite = [False] * (n + 1)
    count = 0
    for i in range(2, n + 1):
        if not composite[i]:
            count += 1
            for j in range(i * i, n + 1, i):
                composite[j] = True
    total += count
print(total)
