const n = process.argv[2] ? parseInt(process.argv[2]) : 30;
function fib(k) { if (k < 2) return k; return fib(k - 1) + fib(k - 2); }
console.log(String(fib(n)));
