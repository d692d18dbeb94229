/*
 * Prints the Fibonacci number of its argument, 30 by default, by plain double recursion.
 */
#include <stdio.h>
#include <stdlib.h>
static long fib(long k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); }
int main(int argc, char **argv) { long n = argc > 1 ? atol(argv[1]) : 30; printf("%ld\n", fib(n)); return 0; }
