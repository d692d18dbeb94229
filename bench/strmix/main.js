const n = process.argv[2] ? parseInt(process.argv[2]) : 100000;
const names = ["alpha", "beta", "gamma", "delta", "epsilon"];
function pad5(v) { const s = String(v); return "00000".slice(s.length) + s; }
let total = 0;
const parts = [];
for (let i = 1; i <= n; i++) {
  const name = names[i % 5];
  const key = "k" + i + "_" + name + "|";
  const line = "item" + i + ":" + pad5(i % 1000) + ":" + name + ";";
  const head = key.substring(1, 4).toUpperCase();
  const pad = "-".repeat(i % 4);
  const word = (name + pad).split("").reverse().join("");
  const found = line.indexOf(name) + 1;
  total += key.length + line.length + head.length + word.length + found + line.charCodeAt(i % line.length);
  parts.push(head + word);
}
const joined = parts.join(" ");
let words = 0;
for (const w of joined.split(/\s+/)) words += w.length;
console.log(String(total + words + joined.length));
