import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
names = ["alpha", "beta", "gamma", "delta", "epsilon"]
total = 0
parts = []
for i in range(1, n + 1):
    name = names[i % 5]
    key = "k" + str(i) + "_" + name + "|"
    line = "item%d:%05d:%s;" % (i, i % 1000, name)
    head = key[1:4].upper()
    pad = "-" * (i % 4)
    word = (name + pad)[::-1]
    found = line.find(name) + 1
    total += len(key) + len(line) + len(head) + len(word) + found + ord(line[i % len(line)])
    parts.append(head + word)
joined = " ".join(parts)
words = 0
for w in joined.split():
    words += len(w)
print(total + words + len(joined))
