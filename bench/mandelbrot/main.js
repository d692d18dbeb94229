const n = process.argv[2] ? parseInt(process.argv[2]) : 200;
const limit = 50;
let inside = 0, iterations = 0;
for (let y = 0; y < n; y++) {
  const ci = 2.0 * y / n - 1.0;
  for (let x = 0; x < n; x++) {
    const cr = 2.0 * x / n - 1.5;
    let zr = 0.0, zi = 0.0, k = 0;
    while (k < limit && zr * zr + zi * zi <= 4.0) {
      const nr = zr * zr - zi * zi + cr;
      zi = 2.0 * zr * zi + ci;
      zr = nr;
      k = k + 1;
    }
    iterations = iterations + k;
    if (k === limit) inside = inside + 1;
  }
}
console.log(String(inside * 100000000 + iterations));
