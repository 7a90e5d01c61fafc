// Log, thread check, text formatting and parsing, names, CRC-32, search ranges and the allocation service.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "animation/Base.h"
#include "animation/tests/LogCapture.h"

namespace animation {
namespace {

using testing::log_capture;

// Runs FormatText on a local buffer and returns the text up to its terminator. The size is passed
// on unchecked, so callers must keep it within 512.
std::string Format(int32_t size, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  FormatText(size, buffer, format, args);
  va_end(args);
  return buffer;
}

TEST(Log, IgnoredMessagesAndMissingCallbacksCostNothing) {
  log_capture log;
  LogMessage(GrannyIgnoredLogMessage, ApplicationLogMessage, "file", 1, "%s", "hidden");
  EXPECT_TRUE(log.Messages().empty());
  LogMessage(GrannyWarningLogMessage, DataTypeLogMessage, "file", 1, "visible %d", 5);
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_EQ(log.Messages()[0].Text, "visible 5");  // the callback gets the text without its prefix
  EXPECT_EQ(log.Messages()[0].Origin, DataTypeLogMessage);
  EXPECT_STREQ(GrannyGetLogMessageOriginString(DataTypeLogMessage), "DataType");
  EXPECT_STREQ(GrannyGetLogMessageOriginString(71), "GState");
}

TEST(Log, LongMessagesAreCutToTheBuffer) {
  log_capture log;
  std::string text(3000, 'x');
  LogMessage(GrannyErrorLogMessage, ApplicationLogMessage, "source", 12, "%s", text.c_str());
  ASSERT_EQ(log.Messages().size(), 1u);
  // The prefix uses up buffer space although the callback does not receive it: 1023 characters
  // less the 12 of "source(12): " leave 1011.
  EXPECT_EQ(log.Messages()[0].Text.size(), 1023u - std::strlen("source(12): "));
}

TEST(ThreadCheck, OnlyTheRecordedThreadIsAllowedWhenASourceIsInstalled) {
  // With no id source installed the check lets the caller through, whether armed or not.
  EXPECT_TRUE(GrannyIsThreadAllowed());
  ArmThreadCheck(true);
  EXPECT_TRUE(GrannyIsThreadAllowed());
  // Static storage lets the captureless lambda below read it, and thread_local gives each thread
  // its own copy, so the id tells the two threads apart.
  static thread_local int32_t id = 0;
  id = 1;
  granny_thread_id_source previous = InstallThreadIdSource([] { return id; });
  EXPECT_TRUE(GrannyIsThreadAllowed());
  // Starts as true so that the test fails if the other thread never stores its result. The join
  // makes reading it afterwards well defined.
  bool other = true;
  std::thread([&] {
    id = 2;
    other = GrannyIsThreadAllowed();
  }).join();
  EXPECT_FALSE(other);
  ArmThreadCheck(false);
  EXPECT_TRUE(GrannyIsThreadAllowed());
  // The id source and the armed state outlive this test, so both are put back for the tests that
  // follow.
  InstallThreadIdSource(previous);
  ArmThreadCheck(true);
}

TEST(FormatText, Conversions) {
  struct row {
    std::string Got;
    const char* Expected;
  };
  int64_t written = 0;
  // Several rows pin behaviour that differs from printf. Widths are read but add no padding, so
  // "%5.2f" gives four characters and "%*d" consumes the 9 and prints 12. "%l" takes a length and
  // a text, an unknown letter such as q prints itself, and %C, %e and %g print nothing. A null
  // string prints as empty.
  const row rows[] = {
      {Format(64, "%d|%i|%u", -42, 7, 0xFFFFFFFFu), "-42|7|4294967295"},
      {Format(64, "%x %X %o", 0xBEEFu, 0xBEEFu, 8u), "beef BEEF 10"},
      {Format(64, "%I64d %I64x %I32d", int64_t(-5000000000), uint64_t(0x123456789ull), 3), "-5000000000 123456789 3"},
      {Format(64, "%c%c%s", 'o', 'k', static_cast<const char*>(nullptr)), "ok"},
      {Format(64, "%5.2f|%f", 3.14159, -0.25), "3.14|-0.250000"},
      {Format(64, "%l|", 3, "abcdef"), "abc|"},
      {Format(64, "ab%ncd", &written), "abcd"},
      {Format(64, "%q%C%e%g%%"), "q%"},
      {Format(64, "%*d", 9, 12), "12"},
      {Format(64, "%I9d|"), "d|"},
  };
  for (const row& r : rows) EXPECT_EQ(r.Got, r.Expected);
  // %n stored the number of characters produced before it, the two of "ab".
  EXPECT_EQ(written, 2);
}

TEST(FormatText, NeverWritesPastTheBuffer) {
  char buffer[16];
  std::memset(buffer, '#', sizeof(buffer));
  // The size counts the terminator, so 8 leaves room for seven characters, and the return value
  // counts those without the terminator.
  EXPECT_EQ(FormatTextArgs(8, buffer, "%s", "0123456789"), 7);
  EXPECT_STREQ(buffer, "0123456");
  EXPECT_EQ(buffer[8], '#');
  // A number is cut like text: size 3 keeps the sign and the first digit.
  EXPECT_EQ(FormatTextArgs(3, buffer, "%d", -12345), 2);
  EXPECT_STREQ(buffer, "-1");
}

TEST(NumberText, RealToText) {
  struct row {
    double Value;
    int32_t Decimals;
    const char* Expected;
  };
  const row rows[] = {{0.0, 6, "0.000000"}, {1.5, 6, "1.500000"}, {-0.25, 2, "-0.25"},
                      {1234.0, 1, "1234.0"}, {INFINITY, 2, "(infinity)"}, {-INFINITY, 2, "(-infinity)"},
                      {NAN, 1, "0.0"}};
  for (const row& r : rows) {
    char buffer[64];
    int32_t n = RealToText(sizeof(buffer), buffer, r.Value, 10, r.Decimals, LowerDigits);
    // RealToText returns a length and the caller adds the terminator, so the result must stay
    // shorter than the buffer. FLT_MAX needs 39 integer digits plus ".0", well within 64.
    buffer[n] = 0;
    EXPECT_STREQ(buffer, r.Expected);
  }
  // The largest floats keep every integer digit and read back as the same value.
  for (float value : {FLT_MAX, -FLT_MAX, 3.0e38f, 1.0e30f, 16777217.0f * 65536.0f}) {
    char buffer[64];
    int32_t n = RealToText(sizeof(buffer), buffer, value, 10, 1, LowerDigits);
    buffer[n] = 0;
    EXPECT_EQ(static_cast<float>(std::strtod(buffer, nullptr)), value) << buffer;
  }
  char small[4];
  // Four bytes yield three digits, which leaves a place for the terminator that the caller writes
  // at the returned index, as the next case does.
  EXPECT_EQ(UnsignedToText(sizeof(small), small, 123456, 10, LowerDigits), 3);
  char hex[16];
  hex[UnsignedToText(sizeof(hex), hex, 255, 16, UpperDigits)] = 0;
  EXPECT_STREQ(hex, "FF");
}

TEST(NumberText, Parsing) {
  EXPECT_DOUBLE_EQ(ParseReal("-12.5x", true), -12.5);
  // With false the parse stops at the decimal point, so the fraction is dropped. With true a
  // second point ends the number.
  EXPECT_DOUBLE_EQ(ParseReal("-12.5x", false), -12.0);
  EXPECT_DOUBLE_EQ(ParseReal("1.2.3", true), 1.2);
  EXPECT_DOUBLE_EQ(ParseReal(nullptr, true), 0.0);
  // Integers parse exactly, negative values included.
  struct row {
    const char* Text;
    int64_t Value;
  };
  // The last value is 2^53 + 1, which a double cannot hold; parsing by way of a double would
  // return a neighbouring number. Text without digits gives 0.
  const row rows[] = {{"-3", -3}, {"+7", 7}, {"12.5", 12}, {"42abc", 42}, {"", 0}, {"-", 0},
                      {"9007199254740993", 9007199254740993LL}};
  for (const row& r : rows) EXPECT_EQ(ParseInteger64(r.Text), r.Value) << r.Text;
  EXPECT_EQ(ParseInteger("-3"), -3);
}

TEST(Names, ComparisonsAcceptNull) {
  // Null sorts before every string, even the empty one, and equals only another null.
  EXPECT_EQ(CompareStrings(nullptr, ""), -1);
  EXPECT_EQ(CompareStrings(nullptr, nullptr), 0);
  EXPECT_EQ(CompareStrings("", nullptr), 1);
  EXPECT_GT(CompareStrings("a", "\xC3"), 0);  // bytes compare as signed values
  EXPECT_TRUE(NamesEqual("BoneWeights", "boneweights"));
  // Case folding covers ASCII only: these are the UTF-8 bytes of an upper and a lower case Ä, and
  // they stay different.
  EXPECT_FALSE(NamesEqual("\xC3\x84", "\xC3\xA4"));
  EXPECT_FALSE(NamesEqualExact("Bone", "bone"));
  EXPECT_TRUE(StringsEqual(nullptr, nullptr));
  EXPECT_FALSE(StringsEqualNoCase("a", nullptr));
  const char* hay = "Bip01 Spine";
  EXPECT_EQ(FindSubstringNoCase(hay, "SPINE"), hay + 6);
  EXPECT_EQ(FindSubstringNoCase(hay, ""), hay);
  EXPECT_EQ(FindSubstringNoCase(hay, "neck"), nullptr);
  EXPECT_TRUE(MatchesEverything(nullptr));
  EXPECT_TRUE(MatchesEverything("*"));
  // Only null or a single star counts as matching everything; the comparison is with the pattern's
  // text, not its meaning.
  EXPECT_FALSE(MatchesEverything("**"));
}

TEST(Names, ReplacementComparerDecides) {
  // This comparer calls every pair equal, so both the folding and the exact comparison must go
  // through it. Passing null brings the built-in comparison back, which later tests depend on.
  GrannySetStringComparisonCallback([](const char*, const char*) { return 0; });
  EXPECT_TRUE(NamesEqual("a", "b"));
  EXPECT_TRUE(NamesEqualExact("a", "b"));
  GrannySetStringComparisonCallback(nullptr);
  EXPECT_FALSE(NamesEqual("a", "b"));
}

TEST(Names, WildcardCapture) {
  struct row {
    const char* Name;
    const char* Pattern;
    bool Matches;
    const char* Captured;
  };
  // The output joins what each wildcard matched and omits the literal characters: "? *" on "L
  // Hand" captures "L" and "Hand". Literals ignore case, and the whole name must be used up, so
  // "?" does not match "ab".
  const row rows[] = {
      {"Bip01 Head", "*", true, "Bip01 Head"},     {"ab", "?", false, nullptr},
      {"Bip01 Head", nullptr, true, "Bip01 Head"}, {"Bip01 Head", "bip01 *", true, "Head"},
      {"Bip01 Head", "*Head", true, "Bip01 "},     {"Bip01 Head", "Bip02*", false, nullptr},
      {"L Hand", "? *", true, "LHand"},            {"Hand", "*and*", true, "H"},
  };
  for (const row& r : rows) {
    char out[64];
    EXPECT_EQ(WildcardCapture(r.Name, r.Pattern, out, sizeof(out)), r.Matches) << r.Name << " / " << r.Pattern;
    if (r.Matches) {
      EXPECT_STREQ(out, r.Captured);
    }
  }
  // A capture that does not fit fails instead of writing past the output.
  char tiny[4];
  // The capture needs 10 characters and a terminator, but there are only 4 bytes.
  EXPECT_FALSE(WildcardCapture("Bip01 Head", "*", tiny, sizeof(tiny)));
}

TEST(Names, BoundedCopyWarnsOnOverflow) {
  log_capture log;
  char out[4];
  CopyStringBounded(out, sizeof(out), "abcdef");
  EXPECT_STREQ(out, "abc");
  // The 3 in the message is the size of 4 less the terminator.
  EXPECT_TRUE(log.Contains("String overflow in StringEquals (Source is 6 characters, but dest can only hold 3)"));
  CopyStringBounded(out, sizeof(out), nullptr);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(CopyString(nullptr, out), 0);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
}

TEST(Crc32, KnownValuesAndSplitUpdates) {
  struct row {
    const char* Text;
    uint32_t Crc;
  };
  // 0xCBF43926 is the usual check value of CRC-32 for "123456789". Empty input gives 0.
  for (row r : {row{"abc", 0x352441C2u}, row{"123456789", 0xCBF43926u}, row{"", 0u}}) {
    uint32_t state;
    Crc32Begin(&state);
    Crc32Update(&state, std::strlen(r.Text), r.Text);
    EXPECT_EQ(Crc32End(&state), r.Crc) << r.Text;
  }
  std::string text(1001, 'q');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  uint32_t whole, split;
  Crc32Begin(&whole);
  Crc32Update(&whole, text.size(), text.data());
  Crc32Begin(&split);
  // Splitting after 3 bytes makes the second update start at an odd offset with 998 bytes left.
  // The result must depend only on the byte sequence, not on how it was divided or aligned.
  Crc32Update(&split, 3, text.data());
  Crc32Update(&split, text.size() - 3, text.data() + 3);
  EXPECT_EQ(Crc32End(&whole), Crc32End(&split));
}

TEST(SearchRange, Halves) {
  search_range r;
  SearchRangeInit(&r, 5);
  // Five entries from 0 have their middle at 0 + 5 / 2 = 2. Going above 2 leaves entries 3 and 4,
  // and going below 4 leaves just 3.
  EXPECT_EQ(SearchRangeMiddle(&r), 2);
  SearchRangeAbove(&r, 2);
  EXPECT_EQ(r.Low, 3);
  EXPECT_EQ(r.Count, 2);
  SearchRangeBelow(&r, 4);
  EXPECT_EQ(r.Count, 1);
  // A negative count makes an empty range, so a search loop over it never starts.
  SearchRangeInit(&r, -3);
  EXPECT_FALSE(SearchRangeNotEmpty(&r));
}

TEST(Allocation, BlocksCarryAHeaderAndAlignment) {
  void* p = ANIM_ALLOCATE(16, 100, GrannyAllocationTemporary);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  auto* header = reinterpret_cast<heap_block_header*>(static_cast<uint8_t*>(p) - 64);
  EXPECT_EQ(header->Magic, HeapBlockMagic);
  // 100 requested bytes, 64 for the header and 15 spare so that the result can be moved up to a
  // multiple of 16.
  EXPECT_EQ(header->HeapSize, 179u);
  EXPECT_EQ(header->RequestedSize, 100u);
  EXPECT_GE(static_cast<uint8_t*>(p) - static_cast<uint8_t*>(header->HeapAddress), 64);
  void* q = ANIM_ALLOCATE(64, 8, GrannyAllocationTemporary);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
  // Numbers follow the order of allocation, so no other allocation may happen between p and q.
  EXPECT_EQ(HeapBlockNumber(q), HeapBlockNumber(p) + 1);
  ANIM_FREE(q);
  ANIM_FREE(p);
}

TEST(Allocation, SecondAndForeignFreesAreReported) {
  log_capture log;
  void* p = ANIM_ALLOCATE(4, 32, GrannyAllocationTemporary);
  // Read after the allocation, so the count includes p and drops by one with the first free. The
  // rejected frees must not lower it again.
  uint64_t live = HeapLiveBlockCount();
  ANIM_FREE(p);
  EXPECT_EQ(HeapLiveBlockCount(), live - 1);
  EXPECT_TRUE(log.Messages().empty());
  ANIM_FREE(p);
  EXPECT_TRUE(log.Contains("which was not allocated by this allocator"));
  log.Clear();
  // The 64 bytes in front of the pointer belong to the array, so the place where a header would be
  // is readable and holds zeros.
  alignas(16) uint8_t foreign[128] = {};
  ANIM_FREE(foreign + 64);
  EXPECT_TRUE(log.Contains("Attempted to free 0x"));
  EXPECT_EQ(HeapLiveBlockCount(), live - 1);
}

TEST(Allocation, MisalignedHookResultIsReported) {
  granny_allocate_callback allocate;
  granny_deallocate_callback deallocate;
  // The current hooks are saved first because the replacements below serve the whole process and
  // must be undone before the test ends.
  GrannyGetAllocator(&allocate, &deallocate);
  alignas(16) static uint8_t arena[64];
  // The arena is aligned to 16, so an offset of 4 is certain to miss the alignment requested. It
  // is static so that the captureless lambda can name it.
  GrannySetAllocator([](const char*, int32_t, uint64_t, uint64_t, int32_t) -> void* { return arena + 4; },
                     [](const char*, int32_t, void*) {});
  log_capture log;
  void* p = ANIM_ALLOCATE(16, 8, GrannyAllocationUnknown);
  // The misalignment is only reported; the caller still receives the hook's pointer unchanged.
  EXPECT_EQ(p, arena + 4);
  EXPECT_TRUE(log.Contains("ALIGNMENT ERROR: Expected memory aligned to 16 bytes"));
  GrannySetAllocator(allocate, deallocate);
  EXPECT_STREQ(GrannyGetAllocationIntentString(3), "GrannyAllocationFileData");
  EXPECT_STREQ(GrannyGetAllocationIntentString(9), "InvalidIntent");
}

TEST(Allocation, ManyThreadsAllocateAndFree) {
  uint64_t live = HeapLiveBlockCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      // Each thread makes 2000 pairs with sizes from 24 to 73, so the block count changes from
      // four threads at once. It must be back at its starting value after the joins.
      for (int i = 0; i < 2000; ++i) ANIM_FREE(ANIM_ALLOCATE(16, 24 + i % 50, GrannyAllocationTemporary));
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(HeapLiveBlockCount(), live);
}

TEST(MemoryHelpers, ByteOrderMovesAndFills) {
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ReverseBytes32(8, bytes);
  EXPECT_EQ(std::memcmp(bytes, "\4\3\2\1\10\7\6\5", 8), 0);
  // The size is in bytes, so 6 swaps three pairs and leaves the last two bytes, 6 and 5, as the
  // 32-bit reversal left them.
  ReverseBytes16(6, bytes);
  EXPECT_EQ(std::memcmp(bytes, "\3\4\1\2\7\10\6\5", 8), 0);
  uint8_t three[3] = {1, 2, 3};
  // Fewer bytes than one whole word are left untouched.
  ReverseBytes32(3, three);
  EXPECT_EQ(three[0], 1);
  EXPECT_EQ(Swap32(0x11223344u), 0x44332211u);
  char text[] = "abcdef";
  // Source and destination overlap by two bytes. A plain forward byte copy would read bytes it had
  // already overwritten and give "ababab".
  MoveBytes(4, text, text + 2);
  EXPECT_STREQ(text, "ababcd");
  float floats[3];
  FillFloats(3, 2.5f, floats);
  EXPECT_EQ(floats[2], 2.5f);
  log_capture log;
  FillWords32(3, 1, nullptr);
  EXPECT_TRUE(log.Contains("Parameter check failed"));
}

}  // namespace
}  // namespace animation
