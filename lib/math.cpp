// lib/math.cpp: the math library: thin wrappers over the C runtime's floating-point functions,
// the 15-bit random number generator behind math.random/math.randomseed, and the constants pi
// and huge. Argument reading and errors come from the auxiliary library.
#include <cmath>

#include "engine/playpen.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;  // pi / 180
constexpr int kRandomMax = 32767;                            // largest value of nextRandom

// The generator: a linear congruential sequence whose output is bits 16..30 of the state, so
// values run from 0 to kRandomMax. The state is process-wide, as the C runtime's rand is;
// script code never runs on two threads at once, so no lock is needed.
unsigned int random_state = 1;

int nextRandom() {
    random_state = random_state * 214013u + 2531011u;
    return static_cast<int>((random_state >> 16) & 0x7fffu);
}

void seedRandom(unsigned int seed) {
    random_state = seed;
}

// A function of one number.
template <double (*F)(double)>
int unaryFunction(lua_State *L) {
    lua_pushnumber(L, F(luaL_checknumber(L, 1)));
    return 1;
}

// A function of two numbers. Argument 2 is read first, so with two bad arguments argument 2 is
// the one named.
template <double (*F)(double, double)>
int binaryFunction(lua_State *L) {
    double y = luaL_checknumber(L, 2);
    double x = luaL_checknumber(L, 1);
    lua_pushnumber(L, F(x, y));
    return 1;
}

int mathModf(lua_State *L) {
    double integral;
    double fraction = std::modf(luaL_checknumber(L, 1), &integral);
    lua_pushnumber(L, integral);
    lua_pushnumber(L, fraction);
    return 2;
}

int mathDeg(lua_State *L) {
    lua_pushnumber(L, luaL_checknumber(L, 1) / kRadiansPerDegree);
    return 1;
}

int mathRad(lua_State *L) {
    lua_pushnumber(L, luaL_checknumber(L, 1) * kRadiansPerDegree);
    return 1;
}

int mathFrexp(lua_State *L) {
    int exponent;
    lua_pushnumber(L, std::frexp(luaL_checknumber(L, 1), &exponent));
    lua_pushinteger(L, exponent);
    return 2;
}

int mathLdexp(lua_State *L) {
    int exponent = luaL_checkint(L, 2);
    double mantissa = luaL_checknumber(L, 1);
    lua_pushnumber(L, std::ldexp(mantissa, exponent));
    return 1;
}

// A later value replaces the current one only when strictly smaller, so NaN never wins.
int mathMin(lua_State *L) {
    int n = lua_gettop(L);
    double result = luaL_checknumber(L, 1);
    for (int i = 2; i <= n; i++) {
        double d = luaL_checknumber(L, i);
        if (d < result)
            result = d;
    }
    lua_pushnumber(L, result);
    return 1;
}

int mathMax(lua_State *L) {
    int n = lua_gettop(L);
    double result = luaL_checknumber(L, 1);
    for (int i = 2; i <= n; i++) {
        double d = luaL_checknumber(L, i);
        if (d > result)
            result = d;
    }
    lua_pushnumber(L, result);
    return 1;
}

// The draw happens before the arguments are examined, so a failed call still advances the
// sequence.
int mathRandom(lua_State *L) {
    double r = static_cast<double>(nextRandom() % kRandomMax) / static_cast<double>(kRandomMax);
    switch (lua_gettop(L)) {
    case 0:
        lua_pushnumber(L, r);
        break;
    case 1: {
        int u = luaL_checkint(L, 1);
        luaL_argcheck(L, 1 <= u, 1, "interval is empty");
        lua_pushnumber(L, std::floor(r * u) + 1);
        break;
    }
    case 2: {
        int l = luaL_checkint(L, 1);
        int u = luaL_checkint(L, 2);
        luaL_argcheck(L, l <= u, 2, "interval is empty");
        // The width wraps as a 32-bit integer, as the interval is stored as one.
        int width = static_cast<int>(static_cast<unsigned int>(u) - static_cast<unsigned int>(l) + 1u);
        lua_pushnumber(L, std::floor(r * width) + l);
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

int mathRandomseed(lua_State *L) {
    seedRandom(static_cast<unsigned int>(luaL_checkint(L, 1)));
    return 0;
}

const luaL_Reg kMathFunctions[] = {
    {"abs", unaryFunction<std::fabs>},
    {"acos", unaryFunction<std::acos>},
    {"asin", unaryFunction<std::asin>},
    {"atan2", binaryFunction<std::atan2>},
    {"atan", unaryFunction<std::atan>},
    {"ceil", unaryFunction<std::ceil>},
    {"cosh", unaryFunction<std::cosh>},
    {"cos", unaryFunction<std::cos>},
    {"deg", mathDeg},
    {"exp", unaryFunction<std::exp>},
    {"floor", unaryFunction<std::floor>},
    {"fmod", binaryFunction<std::fmod>},
    {"frexp", mathFrexp},
    {"ldexp", mathLdexp},
    {"log10", unaryFunction<std::log10>},
    {"log", unaryFunction<std::log>},
    {"max", mathMax},
    {"min", mathMin},
    {"modf", mathModf},
    {"pow", binaryFunction<std::pow>},
    {"rad", mathRad},
    {"random", mathRandom},
    {"randomseed", mathRandomseed},
    {"sinh", unaryFunction<std::sinh>},
    {"sin", unaryFunction<std::sin>},
    {"sqrt", unaryFunction<std::sqrt>},
    {"tanh", unaryFunction<std::tanh>},
    {"tan", unaryFunction<std::tan>},
    {NULL, NULL},
};

}  // namespace

// Opens the math library into the global table "math"; returns it.
LUALIB_API int luaopen_math(lua_State *L) {
    luaL_register(L, "math", kMathFunctions);
    lua_pushnumber(L, 3.141592653589793);
    lua_setfield(L, -2, "pi");
    lua_pushnumber(L, HUGE_VAL);
    lua_setfield(L, -2, "huge");
    lua_getfield(L, -1, "fmod");
    lua_setfield(L, -2, "mod");
    return 1;
}
