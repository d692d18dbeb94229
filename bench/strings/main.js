const n = process.argv[2] ? parseInt(process.argv[2]) : 200000;
const parts = [];
for (let i = 1; i <= n; i++) parts.push("item" + i + ";");
const s = parts.join("");
let line = "";
for (let i = 1; i <= n / 100; i++) line = line + String(i % 10);
let sum = 0;
for (let i = 0; i < line.length; i++) sum += line.charCodeAt(i);
console.log(String(s.length + sum));
