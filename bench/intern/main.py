import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
live = ["live string " + str(i) for i in range(1, n + 1)]
name = "player"
acc = 0
for i in range(1, n + 1):
    s = "k" + str(i) + "_" + name + "|"
    u = s[1:-1].upper()
    acc += len(u) + len(live[i % n])
print(acc)
