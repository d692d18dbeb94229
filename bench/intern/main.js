const n = process.argv[2] ? parseInt(process.argv[2]) : 1000000;
const live = [];
for (let i = 1; i <= n; i++) live.push("live string " + i);
const name = "player";
let acc = 0;
for (let i = 1; i <= n; i++) {
  const s = "k" + i + "_" + name + "|";
  const u = s.slice(1, -1).toUpperCase();
  acc += u.length + live[i % n].length;
}
console.log(acc);
