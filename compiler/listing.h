// compiler/listing.h: a readable listing of compiled code, for the compile tool and the
// compiler's tests. Implemented in compiler/listing.cpp.
#pragma once

#include <string>

#include "runtime/object.h"

struct ListingOptions {
    bool header = true;  // a header line per function with its sizes, and its tables at the end
    bool pcs = true;     // each instruction's pc
    bool lines = true;   // each instruction's source line, as [n]
    bool nested = true;  // the nested functions too, depth first after their parent
    bool meanings = false;  // each instruction's one-line meaning, as "; R(A) := ..." after it
};

// The listing of p (and of its nested functions when options.nested is set). Operands read:
// rN a register, uN(name) an upvalue, fN a nested function, "text" / numbers / true / false /
// nil a constant, -> N the target pc of a jump. The words after a CLOSURE that describe the new
// closure's upvalues read ". upvalue NAME <- rN" (a local) or "<- uN" (an upvalue).
std::string listPrototype(const Prototype *p, const ListingOptions &options = ListingOptions());

// One instruction as "NAME operands" (no pc, no line).
std::string listInstruction(const Prototype *p, int pc);

// A constant as it appears in listings: strings quoted with escapes, numbers as "%.14g".
std::string listConstant(const Value *v);
