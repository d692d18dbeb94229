const n = process.argv[2] ? parseInt(process.argv[2]) : 1000000;
const name = "sword";
let acc = 0;
for (let i = 1; i <= n; i++) {
  const s = "item" + i + ":" + String(i % 1000).padStart(5, "0") + ":" + name + ":" + (i / 7).toFixed(3) + ";";
  acc += s.length;
}
console.log(acc);
