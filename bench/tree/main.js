const depth = process.argv[2] ? parseInt(process.argv[2]) : 15;
function make(d) { return d === 0 ? [] : [make(d - 1), make(d - 1)]; }
function count(t) { return t.length === 0 ? 1 : 1 + count(t[0]) + count(t[1]); }
let total = 0;
for (let d = 4; d <= depth; d += 2) {
  const iterations = 2 ** (depth - d + 4);
  for (let i = 0; i < iterations; i++) total += count(make(d));
}
console.log(String(total + count(make(depth))));
