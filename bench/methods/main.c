/*
 * Moves 100 particles through a 640 by 480 box for n / 100 rounds and prints how often they
 * crossed a wall.
 */
#include <stdio.h>
#include <stdlib.h>
typedef struct { long x, y, vx, vy, hits; } Particle;
static void hit(Particle *p) { p->hits = p->hits + 1; }
static void move(Particle *p, long w, long h) {
    p->x = p->x + p->vx;
    p->y = p->y + p->vy;
    /* The step outside is kept and only the velocity flips, so the next move heads back in. */
    if (p->x < 0 || p->x > w) { p->vx = -p->vx; hit(p); }
    if (p->y < 0 || p->y > h) { p->vy = -p->vy; hit(p); }
}
int main(int argc, char **argv) {
    long n = argc > 1 ? atol(argv[1]) : 300000;
    Particle ps[100];
    for (int i = 1; i <= 100; i++) ps[i - 1] = (Particle){i * 7 % 640, i * 13 % 480, i % 5 + 1, i % 3 + 1, 0};
    for (long k = 0; k < n / 100; k++)
        for (int i = 0; i < 100; i++) move(&ps[i], 640, 480);
    long t = 0;
    for (int i = 0; i < 100; i++) t += ps[i].hits;
    printf("%ld\n", t);
    return 0;
}
