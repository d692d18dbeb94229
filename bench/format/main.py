import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
name = "sword"
acc = 0
for i in range(1, n + 1):
    s = "item%d:%05d:%s:%.3f;" % (i, i % 1000, name, i / 7)
    acc += len(s)
print(acc)
