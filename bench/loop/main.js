const n = process.argv[2] ? parseInt(process.argv[2]) : 20000000;
let s = 0;
for (let i = 1; i <= n; i++) s = (s + i * i) % 1000003;
console.log(String(s));
