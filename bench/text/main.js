const n = process.argv[2] ? parseInt(process.argv[2]) : 20000;
const pad5 = (i) => String(i).padStart(5, "0");
const lines = [];
for (let i = 1; i <= n; i++) {
  lines.push("item" + pad5(i) + " = " + ((i * 7919) % 100000) + "; tag=" + (i % 3 === 0 ? "red" : "blue") +
    "; note: " + "ab".repeat(i % 5 + 1));
}
const text = lines.join("\n");
let sum = 0;
for (const m of text.matchAll(/(item[0-9]+) = ([0-9]+);/g)) sum += m[1].length + parseInt(m[2]);
let pos = 0, count = 0;
for (;;) {
  const s = text.indexOf("tag=red", pos);
  if (s < 0) break;
  count++;
  pos = s + 7;
}
sum += count;
let nrep = 0;
const replaced = text.replace(/[0-9]+/g, (d) => { nrep++; return String(d.length); });
sum += replaced.length + nrep;
let nswap = 0;
const swapped = text.replace(/([A-Za-z]+)=([A-Za-z]+)/g, (m, a, b) => { nswap++; return b + ":" + a; });
sum += swapped.length + nswap;
const out = [];
for (let i = 1; i <= n; i += 10) {
  const head = lines[i - 1].substring(0, 9).toUpperCase().padEnd(12, " ");
  const num = (i / 7).toFixed(3).padStart(8, " ");
  out.push(head + "|" + num + "|" + i.toString(16));
}
sum += out.join("\n").length;
console.log(String(sum));
