import re
import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
lines = []
for i in range(1, n + 1):
    lines.append("item%05d = %d; tag=%s; note: %s" % (i, (i * 7919) % 100000,
                 "red" if i % 3 == 0 else "blue", "ab" * (i % 5 + 1)))
text = "\n".join(lines)
total = 0
for m in re.finditer(r"(item[0-9]+) = ([0-9]+);", text):
    total += len(m.group(1)) + int(m.group(2))
total += text.count("tag=red")
replaced, nrep = re.subn(r"[0-9]+", lambda m: str(len(m.group(0))), text)
total += len(replaced) + nrep
swapped, nswap = re.subn(r"([A-Za-z]+)=([A-Za-z]+)", r"\2:\1", text)
total += len(swapped) + nswap
out = []
for i in range(1, n + 1, 10):
    out.append("%-12s|%8.3f|%x" % (lines[i - 1][:9].upper(), i / 7, i))
total += len("\n".join(out))
print(total)
