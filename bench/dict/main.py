import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
d = {}
for i in range(1, n + 1):
    d["key" + str(i)] = i
s = 0
for rnd in range(1, 4):
    for i in range(1, n + 1, rnd):
        k = "key" + str(i)
        v = d.get(k)
        if v is not None:
            s += v
            d[k] = v + 1
for i in range(1, n + 1, 2):
    del d["key" + str(i)]
count = 0
for k, v in d.items():
    count += 1
    s += v % 7
for i in range(1, n // 10 + 1):
    if ("missing" + str(i)) in d:
        s += 1
print(s + count)
