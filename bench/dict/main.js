const n = process.argv[2] ? parseInt(process.argv[2]) : 200000;
const d = new Map();
for (let i = 1; i <= n; i++) d.set("key" + i, i);
let sum = 0;
for (let round = 1; round <= 3; round++) {
  for (let i = 1; i <= n; i += round) {
    const k = "key" + i;
    const v = d.get(k);
    if (v !== undefined) { sum += v; d.set(k, v + 1); }
  }
}
for (let i = 1; i <= n; i += 2) d.delete("key" + i);
let count = 0;
for (const [k, v] of d) { count++; sum += v % 7; }
for (let i = 1; i <= n / 10; i++) if (d.has("missing" + i)) sum++;
console.log(String(sum + count));
