/*
 * Sums the squares of 1 to n modulo 1000003 and prints the remainder.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
    long n = argc > 1 ? atol(argv[1]) : 20000000;
    double s = 0;
    for (long i = 1; i <= n; i++) s = fmod(s + (double)i * (double)i, 1000003.0);
    printf("%.0f\n", s);
    return 0;
}
