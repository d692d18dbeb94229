const n = process.argv[2] ? parseInt(process.argv[2]) : 100;
function A(i, j) { const ij = i + j - 1; return 1.0 / (ij * (ij - 1) * 0.5 + i); }
function Av(x, y, N) {
  for (let i = 1; i <= N; i++) { let a = 0; for (let j = 1; j <= N; j++) a = a + x[j] * A(i, j); y[i] = a; }
}
function Atv(x, y, N) {
  for (let i = 1; i <= N; i++) { let a = 0; for (let j = 1; j <= N; j++) a = a + x[j] * A(j, i); y[i] = a; }
}
function AtAv(x, y, t, N) { Av(x, t, N); Atv(t, y, N); }
const u = new Array(n + 1).fill(1), v = new Array(n + 1).fill(0), t = new Array(n + 1).fill(0);
for (let k = 0; k < 10; k++) { AtAv(u, v, t, n); AtAv(v, u, t, n); }
let vBv = 0, vv = 0;
for (let i = 1; i <= n; i++) { vBv = vBv + u[i] * v[i]; vv = vv + v[i] * v[i]; }
console.log(Math.sqrt(vBv / vv).toFixed(9));
