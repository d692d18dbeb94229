const n = process.argv[2] ? parseInt(process.argv[2]) : 1000000;
let total = 0;
for (let r = 0; r < 3; r++) {
  const composite = [];
  for (let i = 0; i <= n; i++) composite.push(false);
  let count = 0;
  for (let i = 2; i <= n; i++) {
    if (!composite[i]) {
      count++;
      for (let j = i * i; j <= n; j += i) composite[j] = true;
    }
  }
  total += count;
}
console.log(String(total));
