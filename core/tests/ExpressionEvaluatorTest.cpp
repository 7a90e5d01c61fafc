#include "core/ExpressionEvaluator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

struct FormulaCase {
  const char* text;
  bool compiles;
  float value;
};

const FormulaCase kFormulas[] = {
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

TEST(ExpressionEvaluator, FormulaTable) {
  for (const FormulaCase& c : kFormulas) {
    CPoly poly;
    EXPECT_EQ(poly.Compile(c.text), c.compiles) << c.text;
    EXPECT_FLOAT_EQ(poly.Evaluate(), c.value) << c.text;
  }
}

TEST(ExpressionEvaluator, EmptyTextCompilesToNothing) {
  CPoly poly;
  EXPECT_TRUE(poly.Compile(""));
  EXPECT_EQ(poly.Evaluate(), 0.0f);
  EXPECT_FALSE(poly.SetVariable("pi", 1.0));  // the error set at construction stays
}

TEST(ExpressionEvaluator, VariablesInOrderOfFirstAppearance) {
  CPoly poly;
  poly.SetExpression("k*2 + SkillPoint - k + zeta");
  ASSERT_TRUE(poly.Compile());
  ASSERT_EQ(poly.CountUserVariables(), 3);
  EXPECT_EQ(poly.GetUserVariableName(0), "k");
  EXPECT_EQ(poly.GetUserVariableName(1), "SkillPoint");
  EXPECT_EQ(poly.GetUserVariableName(2), "zeta");
  EXPECT_EQ(poly.GetUserVariableName(3), "");
  EXPECT_FLOAT_EQ(poly.Evaluate(), 0.0f);  // unset variables are 0
  EXPECT_TRUE(poly.SetVariable("k", 5));
  EXPECT_TRUE(poly.SetVariable("SkillPoint", 1.5));
  EXPECT_FALSE(poly.SetVariable("unknown", 1));
  EXPECT_FALSE(poly.SetVariable("K", 1));  // names keep their case
  EXPECT_FLOAT_EQ(poly.Evaluate(), 6.5f);
  // Built-in constants can be overridden too.
  CPoly withPi;
  ASSERT_TRUE(withPi.Compile("pi*2"));
  EXPECT_TRUE(withPi.SetVariable("pi", 3));
  EXPECT_FLOAT_EQ(withPi.Evaluate(), 6.0f);
}

TEST(ExpressionEvaluator, FailedCompileRefusesVariablesAndEvaluatesToZero) {
  CPoly poly;
  EXPECT_FALSE(poly.Compile("(k"));
  EXPECT_FALSE(poly.SetVariable("k", 1));
  EXPECT_EQ(poly.Evaluate(), 0.0f);
}

TEST(ExpressionEvaluator, StackDepthLimit) {
  // "1+(1+(1+(...)))" keeps one value per level on the stack before the adds run.
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "1+(";
    text += "1";
    text += std::string(levels, ')');
    return text;
  };
  CPoly fits;
  ASSERT_TRUE(fits.Compile(nested(99)));
  EXPECT_FLOAT_EQ(fits.Evaluate(), 100.0f);
  CPoly tooDeep;
  ASSERT_TRUE(tooDeep.Compile(nested(100)));
  EXPECT_EQ(tooDeep.Evaluate(), 0.0f);
}

TEST(ExpressionEvaluator, NestingLimit) {
  auto parenthesised = [](int levels) { return std::string(levels, '(') + "1" + std::string(levels, ')'); };
  CPoly deepest;
  ASSERT_TRUE(deepest.Compile(parenthesised(255)));
  EXPECT_FLOAT_EQ(deepest.Evaluate(), 1.0f);
  CPoly tooDeep;
  EXPECT_FALSE(tooDeep.Compile(parenthesised(256)));
  EXPECT_EQ(tooDeep.Evaluate(), 0.0f);
  // A text of nothing but opening parentheses fails to compile instead of exhausting the stack.
  CPoly runaway;
  EXPECT_FALSE(runaway.Compile(std::string(1 << 20, '(')));
  CPoly runawayArguments;
  std::string arguments;
  for (int i = 0; i < 200000; ++i) arguments += "max(1,";
  EXPECT_FALSE(runawayArguments.Compile(arguments));
}

TEST(ExpressionEvaluator, RandomFunctions) {
  CPoly poly;
  ASSERT_TRUE(poly.Compile("irandom(1, 3)"));
  poly.SetRandomMode(CPoly::RANDOM_MODE_LOW);
  EXPECT_EQ(poly.Evaluate(), 1.0f);
  poly.SetRandomMode(CPoly::RANDOM_MODE_HIGH);
  EXPECT_EQ(poly.Evaluate(), 3.0f);

  poly.SetRandomMode(CPoly::RANDOM_MODE_RANDOM);
  std::srand(1234);
  std::set<float> seen;
  for (int i = 0; i < 300; ++i) {
    const float v = poly.Evaluate();
    EXPECT_TRUE(v == 1.0f || v == 2.0f || v == 3.0f) << v;
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 3u);

  // The same seed gives the same sequence.
  std::srand(99);
  const float first = poly.Evaluate();
  const float second = poly.Evaluate();
  std::srand(99);
  EXPECT_EQ(poly.Evaluate(), first);
  EXPECT_EQ(poly.Evaluate(), second);

  CPoly truncated;
  ASSERT_TRUE(truncated.Compile("number(1.7, 2.9)"));
  truncated.SetRandomMode(CPoly::RANDOM_MODE_HIGH);
  EXPECT_EQ(truncated.Evaluate(), 2.0f);
  // Integer bounds past 32 bits stay as they are.
  CPoly huge;
  ASSERT_TRUE(huge.Compile("irand(1, 2147483647*2)"));
  huge.SetRandomMode(CPoly::RANDOM_MODE_HIGH);
  EXPECT_EQ(huge.Evaluate(), 4294967294.0f);
  huge.SetRandomMode(CPoly::RANDOM_MODE_RANDOM);
  for (int i = 0; i < 20; ++i) {
    const float v = huge.Evaluate();
    EXPECT_GE(v, 1.0f);
    EXPECT_LE(v, 4294967296.0f);
  }

  CPoly real;
  ASSERT_TRUE(real.Compile("frandom(2, 4) + frand(0, 0)"));
  std::srand(5);
  for (int mode = 0; mode < 3; ++mode) {
    real.SetRandomMode(mode);  // the float form ignores the mode
    for (int i = 0; i < 50; ++i) {
      const float v = real.Evaluate();
      EXPECT_GE(v, 2.0f);
      EXPECT_LT(v, 4.0f);
    }
  }
}

}  // namespace
