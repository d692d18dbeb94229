const n = process.argv[2] ? parseInt(process.argv[2]) : 200000;
let seed = 42;
const a = [];
for (let k = 0; k < n; k++) {
  seed = (seed * 16807) % 2147483647;
  a.push(seed % 1000000);
}
a.sort((x, y) => x - y);
let check = 0;
for (let i = 1; i <= n; i += 97) check += a[i - 1] * (i % 13);
const b = [];
for (let i = 1; i <= n / 2; i++) b.push(a[(i * 7919) % n]);
b.sort((x, y) => y - x);
for (let i = 1; i <= b.length; i += 89) check += b[i - 1];
const s = [];
for (let i = 1; i <= n / 4; i++) s.push(String(a[(i * 104729) % n]));
s.sort();
for (let i = 1; i <= s.length; i += 101) check += s[i - 1].length + s[i - 1].charCodeAt(0);
console.log(String(check));
