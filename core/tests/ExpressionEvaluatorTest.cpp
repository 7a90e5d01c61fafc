/*
 * Checks CPoly, which compiles a formula text and evaluates it to a float, and CPolyProgram, which
 * is prepared from a compiled CPoly and takes its variable values as an array. A failed compile
 * and an evaluation that runs too deep both give 0, so the tests look at the compile result as
 * well as the value. Variables can be set only after a successful compile of a formula that names
 * them. Random functions draw from std::rand, whose state is process-wide, so tests that need a
 * repeatable sequence seed it first.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/ExpressionEvaluator.h"
#include "core/tests/FormulaTable.h"

namespace {

using exprtest::FormulaCase;
using exprtest::kFormulas;

TEST(ExpressionEvaluator, FormulaTable) {
  for (const FormulaCase& c : kFormulas) {
    CPoly poly;
    EXPECT_EQ(poly.Compile(c.text), c.compiles) << c.text;
    // Also runs after a failed compile; the table gives 0 as the value of those rows.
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
  // "k" appears twice in the text but is counted once, at its first position.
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
  // 5*2 + 1.5 - 5 + 0 = 6.5: "zeta" is still unset, and the two refused names changed nothing.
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
  // 99 levels leave 99 ones waiting plus the innermost 1, so 100 values is the deepest stack that
  // evaluates. One level more still compiles, since this limit applies to evaluation.
  ASSERT_TRUE(fits.Compile(nested(99)));
  EXPECT_FLOAT_EQ(fits.Evaluate(), 100.0f);
  CPoly tooDeep;
  ASSERT_TRUE(tooDeep.Compile(nested(100)));
  EXPECT_EQ(tooDeep.Evaluate(), 0.0f);
}

TEST(ExpressionEvaluator, NestingLimit) {
  auto parenthesised = [](int levels) { return std::string(levels, '(') + "1" + std::string(levels, ')'); };
  CPoly deepest;
  // Bare parentheses leave just one value on the stack, so this reaches the compiler's nesting
  // limit and not the evaluation limit tested above.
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
  // Function arguments nest without a bare parenthesis, so they have to count towards the same
  // kind of limit.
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
  // With three equally likely results, 300 draws make a missing value practically impossible, and
  // the fixed seed makes the outcome repeatable.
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
  // The bounds lose their fractions before the draw, 1.7 to 1 and 2.9 to 2, so the high mode gives
  // 2 and not 2.9.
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
    // The bound 4294967294 has no exact float and rounds up to 4294967296, so a correct draw near
    // the top may come back as that.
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

// Holds a prepared program to exactly the results of the CPoly it came from, over every text and
// random mode, including how many random numbers it uses.
TEST(ExpressionEvaluator, APreparedProgramGivesTheEvaluatorsBits) {
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "1+(";
    return text + "k" + std::string(levels, ')');
  };
  std::vector<std::string> texts = {"k*2 + SkillPoint - k + zeta",
                                    "irandom(k, zeta) + frandom(0, k) - number(zeta, 9)",
                                    "pi*k + e^zeta",
                                    "(0-k)^0.5 + 10^400*k",
                                    "k/(zeta-zeta) + sqrt(0-k)",
                                    "log(k, zeta) * ln(k) / log(10, zeta)",
                                    "mod(k, zeta) % k + floor(k) - abs(zeta)",
                                    "tan(k) + cot(k) + csc(k) + sec(k) + cos(k) + sin(k)",
                                    "k)+zeta",
                                    "k,zeta",
                                    "   ",
                                    nested(98),
                                    nested(99),
                                    nested(100),
                                    nested(300)};
  for (const FormulaCase& c : kFormulas) texts.push_back(c.text);
  for (const std::string& text : texts) {
    for (int32_t mode = CPoly::RANDOM_MODE_RANDOM; mode <= CPoly::RANDOM_MODE_HIGH; ++mode) {
      CPoly poly;
      poly.SetRandomMode(mode);
      const bool compiled = poly.Compile(text);
      CPolyProgram program;
      const bool prepared = poly.Prepare(&program);
      // An empty text compiles but leaves nothing to prepare, so it is the one success that gives
      // no program.
      EXPECT_EQ(prepared, compiled && !text.empty()) << text;
      if (!prepared) {
        EXPECT_EQ(program.CountVariables(), 0u) << text;
        continue;
      }
      ASSERT_EQ(program.CountVariables(), size_t(poly.CountUserVariables())) << text;
      std::vector<double> values;
      for (size_t i = 0; i < program.CountVariables(); ++i) {
        EXPECT_EQ(program.GetVariableName(i), poly.GetUserVariableName(int(i))) << text;
        // Gives -0.5, 1.25, 3 and so on, so the first variable is negative and takes roots and
        // logarithms through their edge cases.
        values.push_back(1.75 * double(i) - 0.5);
        poly.SetVariable(program.GetVariableName(i), values.back());
      }
      // Both runs start from the same seed, and the number drawn after each shows whether they
      // consumed equally many; a mismatch would shift later draws even where the values agree.
      std::srand(7);
      const float fromEvaluator = poly.Evaluate();
      const int evaluatorDraw = std::rand();
      std::srand(7);
      const float fromProgram = program.Evaluate(values.data(), mode);
      // Compared as bits because a float comparison would reject two equal NaNs and accept 0 for
      // -0.
      EXPECT_EQ(std::bit_cast<uint32_t>(fromProgram), std::bit_cast<uint32_t>(fromEvaluator))
          << text << " mode " << mode << ": " << fromProgram << " for " << fromEvaluator;
      EXPECT_EQ(std::rand(), evaluatorDraw) << text << " mode " << mode;
    }
  }
  // The built-in constants are taken as they stand when the program is made.
  CPoly withPi;
  ASSERT_TRUE(withPi.Compile("pi*2"));
  withPi.SetVariable("pi", 3);
  CPolyProgram program;
  ASSERT_TRUE(withPi.Prepare(&program));
  withPi.SetVariable("pi", 4);
  // No user variables exist here, so no value array is needed. The result is 3*2, as the later
  // change of "pi" to 4 does not reach the program.
  EXPECT_EQ(program.Evaluate(nullptr, CPoly::RANDOM_MODE_RANDOM), 6.0f);
}

}  // namespace
