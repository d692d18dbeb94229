/*
 * Builds, counts and frees many full binary trees of growing depth, then one of the full depth,
 * and prints the total node count.
 */
#include <stdio.h>
#include <stdlib.h>
typedef struct Node { struct Node *l, *r; } Node;
static Node *make(int d) {
    Node *n = malloc(sizeof *n);
    n->l = d ? make(d - 1) : NULL;
    n->r = d ? make(d - 1) : NULL;
    return n;
}
static long count(Node *t) { return t->l ? 1 + count(t->l) + count(t->r) : 1; }
static void release(Node *t) { if (t->l) { release(t->l); release(t->r); } free(t); }
int main(int argc, char **argv) {
    int depth = argc > 1 ? atoi(argv[1]) : 15;
    long total = 0;
    for (int d = 4; d <= depth; d += 2) {
        /* Two more levels mean a quarter of the trees: at depth 15, 32768 of d = 4 but 32 of d =
           14. */
        long iterations = 1L << (depth - d + 4);
        for (long i = 0; i < iterations; i++) { Node *t = make(d); total += count(t); release(t); }
    }
    Node *t = make(depth);
    printf("%ld\n", total + count(t));
    release(t);
    return 0;
}
