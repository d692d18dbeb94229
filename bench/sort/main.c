/*
 * Sorts pseudo-random numbers ascending, a sample of them descending and another sample as text,
 * then prints a checksum drawn from all three results. The samples are picked from the already
 * sorted first array, so that sort must come first.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static int ascending(const void *x, const void *y) {
    long a = *(const long *)x, b = *(const long *)y;
    /* Gives 1, 0 or -1 without the overflow a subtraction could cause. */
    return (a > b) - (a < b);
}
static int descending(const void *x, const void *y) { return ascending(y, x); }
/* The elements are themselves pointers, so qsort passes pointers to char pointers. */
static int by_text(const void *x, const void *y) { return strcmp(*(char *const *)x, *(char *const *)y); }
int main(int argc, char **argv) {
    long n = argc > 1 ? atol(argv[1]) : 200000;
    long long seed = 42;
    long *a = malloc(sizeof(long) * (size_t)n);
    for (long k = 0; k < n; k++) {
        /* The first round gives 42 * 16807 = 705894, which is also a[0]. */
        seed = (seed * 16807) % 2147483647;
        a[k] = (long)(seed % 1000000);
    }
    qsort(a, (size_t)n, sizeof(long), ascending);
    long long check = 0;
    for (long i = 1; i <= n; i += 97) check += (long long)a[i - 1] * (i % 13);
    long nb = n / 2;
    long *b = malloc(sizeof(long) * (size_t)nb);
    for (long i = 1; i <= nb; i++) b[i - 1] = a[(long long)i * 7919 % n];
    qsort(b, (size_t)nb, sizeof(long), descending);
    for (long i = 1; i <= nb; i += 89) check += b[i - 1];
    long ns = n / 4;
    char **s = malloc(sizeof(char *) * (size_t)ns);
    for (long i = 1; i <= ns; i++) {
        s[i - 1] = malloc(16);
        snprintf(s[i - 1], 16, "%ld", a[(long long)i * 104729 % n]);
    }
    /* Text order differs from number order: "10" sorts before "9". */
    qsort(s, (size_t)ns, sizeof(char *), by_text);
    for (long i = 1; i <= ns; i += 101) check += (long long)strlen(s[i - 1]) + (unsigned char)s[i - 1][0];
    printf("%lld\n", check);
    for (long i = 0; i < ns; i++) free(s[i]);
    free(s);
    free(b);
    free(a);
    return 0;
}
