const n = process.argv[2] ? parseInt(process.argv[2]) : 1000000;
const parts = [];
for (let i = 1; i <= n; i++) parts.push("w" + (i % 1000));
let total = 0;
for (let r = 1; r <= 5; r++) {
  const s = parts.join(r % 2 === 0 ? "," : "");
  total += s.length + s.charCodeAt(s.length - 1);
}
console.log(total);
