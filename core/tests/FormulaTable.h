#pragma once
// Formula texts with whether they compile and their value: the evaluator's own table, also run by the
// skill formulas' tests through the programs skill records keep.
namespace exprtest {

struct FormulaCase {
  const char* text;
  bool compiles;
  float value;
};

inline const FormulaCase kFormulas[] = {
    {"2+3*4", true, 14},
    {"(2+3)*4", true, 20},
    {"2^3^2", true, 64},  // left to right
    {"-2^2", true, -4},
    {"+5-1", true, 4},
    {"7%3", true, 1},
    {"mod(7, 3)", true, 1},
    {"10/4", true, 2.5f},
    {"  1.25 *\t4 ", true, 5},
    {"2*-3", false, 0},  // a sign only where an expression begins
    {"2*(-3)", true, -6},
    {"max(2, -3) + min(2, -3)", true, -1},
    {"2+", true, 0},    // the add finds one value
    {"2)+3", true, 2},  // a stray ")" ends the formula
    {"2 3", false, 0},
    {"(2", false, 0},
    {"log(2, 8)", true, 3},
    {"log(1, 8)", true, 0},
    {"log(2, 0)", true, 0},
    {"sqrt(16)+rt(9)", true, 7},
    {"sqrt(-1)", true, 0},
    {"log10(100)", false, 0},  // reads as log followed by the number 10
    {"ln(e)", true, 1},
    {"ln(0)", true, 0},
    {"abs(-3.5)", true, 3.5f},
    {"floor(2.7)+floor(-2.5)", true, -1},
    {"cos(0)+sin(0)", true, 1},
    {"csc(0)", true, 0},
    {"cot(0)", true, 0},
    {"cosec(pi/2)", true, 1},
    {"sec(0)", true, 1},
    {"tan(0)", true, 0},
    {"1/0", true, 0},
    {"5%0", true, 0},
    {"pi", true, 3.141592653589793f},
    {"e", true, 2.718281828459045f},
    // Literals keep their value past 32 bits.
    {"12345678901", true, 12345678901.0f},
    {"2147483648", true, 2147483648.0f},
    {"2*1000000000000", true, 2e12f},
    {"1.5.5", false, 0},
    {"#", false, 0},
    {"min(1)", false, 0},
};

}  // namespace exprtest
