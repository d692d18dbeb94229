import sys
n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
parts = []
for i in range(1, n + 1):
    parts.append("item" + str(i) + ";")
s = "".join(parts)
line = ""
for i in range(1, n // 100 + 1):
    line = line + str(i % 10)
total = 0
for ch in line:
    total += ord(ch)
print(len(s) + total)
