/*
 * Simulates five bodies attracting one another for n steps and prints the total energy of the
 * system. The starting values are scaled first, then body 0 gets a velocity that cancels the
 * momentum of the rest. Each step updates the velocities from all pairs and only then moves the
 * positions. The energy is computed once, from the final state.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#define PI 3.141592653589793
#define SOLAR_MASS (4 * PI * PI)
#define DAYS 365.24
typedef struct { double x, y, z, vx, vy, vz, mass; } Body;
static Body body(double x, double y, double z, double vx, double vy, double vz, double mass) {
    /* Velocities come in per day and are stored per year; masses come in as multiples of
       SOLAR_MASS. */
    Body b = {x, y, z, vx * DAYS, vy * DAYS, vz * DAYS, mass * SOLAR_MASS};
    return b;
}
int main(int argc, char **argv) {
    long n = argc > 1 ? atol(argv[1]) : 500000;
    Body bodies[5] = {
        body(0, 0, 0, 0, 0, 0, 1),
        body(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
             1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04),
        body(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
             -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04),
        body(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
             2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05),
        body(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
             2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05),
    };
    double px = 0, py = 0, pz = 0;
    for (int i = 0; i < 5; i++) { px = px + bodies[i].vx * bodies[i].mass; py = py + bodies[i].vy * bodies[i].mass; pz = pz + bodies[i].vz * bodies[i].mass; }
    /* Body 0 started at rest with a mass of exactly SOLAR_MASS, so this velocity brings the total
       momentum to zero. */
    bodies[0].vx = -px / SOLAR_MASS; bodies[0].vy = -py / SOLAR_MASS; bodies[0].vz = -pz / SOLAR_MASS;
    for (long k = 0; k < n; k++) {
        for (int i = 0; i < 5; i++) {
            Body *bi = &bodies[i];
            /* Starting at i + 1 visits each of the 10 pairs once; both bodies are updated
               together. */
            for (int j = i + 1; j < 5; j++) {
                Body *bj = &bodies[j];
                double dx = bi->x - bj->x, dy = bi->y - bj->y, dz = bi->z - bj->z;
                double d2 = dx * dx + dy * dy + dz * dz;
                /* The time step 0.01 over the cubed distance: dx, dy and dz are not normalised,
                   which accounts for the third power. */
                double mag = 0.01 / (d2 * sqrt(d2));
                double bim = bi->mass * mag, bjm = bj->mass * mag;
                bi->vx = bi->vx - dx * bjm; bi->vy = bi->vy - dy * bjm; bi->vz = bi->vz - dz * bjm;
                bj->vx = bj->vx + dx * bim; bj->vy = bj->vy + dy * bim; bj->vz = bj->vz + dz * bim;
            }
        }
        /* Positions move after the pair loop, so every pair of a step sees the same set of
           positions. */
        for (int i = 0; i < 5; i++) { bodies[i].x = bodies[i].x + 0.01 * bodies[i].vx; bodies[i].y = bodies[i].y + 0.01 * bodies[i].vy; bodies[i].z = bodies[i].z + 0.01 * bodies[i].vz; }
    }
    double e = 0;
    for (int i = 0; i < 5; i++) {
        Body *bi = &bodies[i];
        e = e + 0.5 * bi->mass * (bi->vx * bi->vx + bi->vy * bi->vy + bi->vz * bi->vz);
        for (int j = i + 1; j < 5; j++) {
            Body *bj = &bodies[j];
            double dx = bi->x - bj->x, dy = bi->y - bj->y, dz = bi->z - bj->z;
            /* Potential energy is negative and counted once per pair. */
            e = e - bi->mass * bj->mass / sqrt(dx * dx + dy * dy + dz * dz);
        }
    }
    printf("%.9f\n", e);
    return 0;
}
