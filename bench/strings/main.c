/*
 * Builds one long string by repeated appending and a second one digit by digit, then prints the
 * first length plus the byte sum of the second.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(int argc, char **argv) {
    long n = argc > 1 ? atol(argv[1]) : 200000;
    size_t cap = 64, len = 0;
    char *s = malloc(cap);
    for (long i = 1; i <= n; i++) {
        char piece[32];
        int k = snprintf(piece, sizeof piece, "item%ld;", i);
        /* One doubling is enough: a piece is under 32 bytes and cap is at least 64. */
        if (len + (size_t)k + 1 > cap) { cap *= 2; s = realloc(s, cap); }
        memcpy(s + len, piece, (size_t)k);
        len += (size_t)k;
    }
    long m = n / 100, sum = 0;
    char *line = malloc((size_t)m + 1);
    for (long i = 1; i <= m; i++) line[i - 1] = (char)('0' + i % 10);
    for (long i = 0; i < m; i++) sum += (unsigned char)line[i];
    printf("%ld\n", (long)len + sum);
    free(s);
    free(line);
    return 0;
}
