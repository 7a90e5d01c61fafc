// Null-tolerant, locale-free string helpers and the bounded formatter behind every log line.
#include "animation/Base.h"

#include <cmath>
#include <cstring>

namespace animation {

// Both tables have 36 digits, so they serve bases up to 36.
const char* const LowerDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
const char* const UpperDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

namespace {
// Shared by the whole process; null selects the built-in comparisons.
granny_string_comparison_callback g_compare = nullptr;

// Only A to Z change; bytes outside ASCII compare as they are.
inline char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void GrannySetStringComparisonCallback(granny_string_comparison_callback callback) { g_compare = callback; }
granny_string_comparison_callback GetStringComparisonCallback() { return g_compare; }

int32_t CompareStrings(const char* a, const char* b) {
  // Null sorts before any string, even an empty one, and two nulls are equal.
  if (!a) return b ? -1 : 0;
  if (!b) return 1;
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  // Bytes compare as signed, so 0xE9 counts as -23 and sorts before every ASCII letter. strcmp
  // orders such bytes the other way, so data sorted with it can differ from this order.
  return static_cast<int32_t>(static_cast<int8_t>(*a)) - static_cast<int32_t>(static_cast<int8_t>(*b));
}

bool StringsEqual(const char* a, const char* b) {
  // Two nulls are equal, but null and an empty string are not.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

bool StringsEqualNoCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  while (*a && Fold(*a) == Fold(*b)) {
    ++a;
    ++b;
  }
  // The loop ends at the first difference or at the end of a, so this holds only when both strings
  // ended together.
  return Fold(*a) == Fold(*b);
}

// An installed callback replaces the case rule too: NamesEqual and NamesEqualExact then give the
// same answer. Null names are passed to it unfiltered.
bool NamesEqual(const char* a, const char* b) {
  if (g_compare) return g_compare(a, b) == 0;
  return StringsEqualNoCase(a, b);
}

bool NamesEqualExact(const char* a, const char* b) {
  if (g_compare) return g_compare(a, b) == 0;
  return StringsEqual(a, b);
}

// The sign gives the order. Without a callback this is case-sensitive, unlike NamesEqual.
int32_t CompareNamesForSearch(const char* a, const char* b) {
  if (g_compare) return g_compare(a, b);
  return CompareStrings(a, b);
}

const char* FindSubstringNoCase(const char* haystack, const char* needle) {
  if (!haystack || !needle) return nullptr;
  for (const char* start = haystack;; ++start) {
    const char* h = start;
    const char* n = needle;
    // Cannot run past the haystack, because its terminator never equals a needle character that is
    // not zero.
    while (*n && Fold(*h) == Fold(*n)) {
      ++h;
      ++n;
    }
    // Tested before the end of the haystack, so an empty needle is found at once, even in an empty
    // haystack.
    if (!*n) return start;
    if (!*start) return nullptr;
  }
}

bool MatchesEverything(const char* pattern) { return !pattern || (pattern[0] == '*' && pattern[1] == 0); }

namespace {

bool IsRunEnd(char c) { return c == 0 || c == '*' || c == '?' || c == ';'; }

// Output cursor with a hard capacity; a capture that does not fit fails.
struct capture_output {
  char* Base;
  size_t Capacity;
  bool Append(size_t& at, char c) {
    // Keeps one byte back for the terminator: a capacity of 4 takes 3 characters.
    if (at + 1 >= Capacity) return false;
    Base[at++] = c;
    return true;
  }
};

// Matches the whole name and collects only what the wildcards cover; literals are consumed without
// output. "Bip01_L_Arm" with "Bip01_*_Arm" gives "L". The position at is passed by value, so a
// failed recursive try leaves the caller's position alone and its characters are overwritten.
bool Capture(const char* name, const char* pattern, capture_output& out, size_t at) {
  while (*pattern) {
    char p = *pattern;
    if (p == '?') {
      // At the end of the name "?" matches nothing and still succeeds, so "a?" accepts "a".
      if (*name) {
        if (!out.Append(at, *name)) return false;
        ++name;
      }
      ++pattern;
    } else if (p == '*') {
      const char* run = pattern + 1;
      size_t runLength = 0;
      while (!IsRunEnd(run[runLength])) ++runLength;
      // With no literal text right after it, the star takes the rest of the name and ends the
      // match.
      if (runLength == 0) {
        while (*name)
          if (!out.Append(at, *name++)) return false;
        out.Base[at] = 0;
        return true;
      }
      // Tries the literal run at each position and gives one more character to the star after each
      // failure, so the star takes as little as it can.
      while (*name) {
        if (std::strncmp(name, run, runLength) == 0 && Capture(name, run, out, at)) return true;
        if (!out.Append(at, *name++)) return false;
      }
      // The name is used up here, so the first literal of the run fails the match.
      pattern = run;
    } else {
      if (Fold(p) != Fold(*name) || !*name) return false;
      ++pattern;
      ++name;
    }
  }
  out.Base[at] = 0;
  // Characters left over in the name mean no match.
  return *name == 0;
}

}  // namespace

// A null name counts as empty, and a null pattern copies the whole name. After a false return the
// output may hold partial text without a terminator, so read it only on true.
bool WildcardCapture(const char* name, const char* pattern, char* output, size_t capacity) {
  if (!output || capacity == 0) return false;
  if (!name) name = "";
  capture_output out{output, capacity};
  if (!pattern) {
    size_t at = 0;
    while (*name)
      if (!out.Append(at, *name++)) return false;
    output[at] = 0;
    return true;
  }
  return Capture(name, pattern, out, 0);
}

int32_t StringLength(const char* s) { return s ? static_cast<int32_t>(std::strlen(s)) : 0; }

// Returns the bytes written with the terminator, so "abc" gives 4. The destination must have room
// for them, as no size is passed.
int32_t CopyString(const char* source, char* destination) {
  if (!source || !destination) {
    ANIM_PARAMETER_CHECK(StringLogMessage);
    return 0;
  }
  int32_t n = StringLength(source) + 1;
  std::memcpy(destination, source, n);
  return n;
}

void CopyStringBounded(char* destination, int32_t size, const char* source) {
  if (!destination || size <= 0) return;
  if (!source) source = "";
  int32_t length = StringLength(source);
  // Leaves room for the terminator: with size 8, a source of 10 characters is cut to 7 and the
  // warning is logged.
  int32_t copy = length < size - 1 ? length : size - 1;
  std::memcpy(destination, source, copy);
  destination[copy] = 0;
  if (copy < length) {
    ANIM_WARNING(StringLogMessage,
                 "String overflow in StringEquals (Source is %d characters, but dest can only hold %d)", length,
                 size - 1);
  }
}

// Integers parse exactly (a negative value keeps its magnitude); the text may go on after the digits.
int64_t ParseInteger64(const char* text) {
  if (!text) return 0;
  bool negative = false;
  if (*text == '-' || *text == '+') negative = *text++ == '-';
  // Unsigned, so too many digits wrap around instead of being undefined signed overflow.
  uint64_t value = 0;
  while (IsDigit(*text)) value = value * 10 + static_cast<uint64_t>(*text++ - '0');
  // Negating in unsigned arithmetic lets the lowest 64-bit value come out exactly; its magnitude
  // does not fit int64_t.
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// Keeps the low 32 bits, so "4294967297" gives 1.
int32_t ParseInteger(const char* text) { return static_cast<int32_t>(ParseInteger64(text)); }

// Reads no exponent: "1e5" gives 1. Without allowFraction, "2.75" stops at the point and gives 2.
double ParseReal(const char* text, bool allowFraction) {
  if (!text) return 0.0;
  double sign = 1.0;
  if (*text == '-' || *text == '+') sign = *text++ == '-' ? -1.0 : 1.0;
  double value = 0.0;
  while (IsDigit(*text)) value = value * 10.0 + (*text++ - '0');
  if (allowFraction && *text == '.') {
    ++text;
    // Each digit weighs a tenth of the one before: "2.75" adds 7 * 0.1 and then 5 * 0.01 to 2.
    double weight = 0.1;
    while (IsDigit(*text)) {
      value += (*text++ - '0') * weight;
      weight *= 0.1;
    }
  }
  return sign * value;
}

// Returns the number of characters and writes no terminator; one byte of size is left for the
// caller to place it.
int32_t UnsignedToText(int32_t size, char* buffer, uint64_t value, uint32_t base, const char* digits) {
  if (size <= 1 || base < 2) return 0;
  // Large enough for the 64 digits of a 64-bit value in base 2.
  char scratch[72];
  int32_t n = 0;
  // Runs at least once so that 0 prints as "0". Digits come out lowest first and are copied in
  // reverse; when space is short the leading ones stay, so 12345 with size 4 gives "123".
  do {
    scratch[n++] = digits[value % base];
    value /= base;
  } while (value);
  int32_t written = 0;
  while (n > 0 && written < size - 1) buffer[written++] = scratch[--n];
  return written;
}

int32_t IntegerToText(int32_t size, char* buffer, int64_t value, uint32_t base, const char* digits) {
  if (size <= 1) return 0;
  if (value < 0) {
    buffer[0] = '-';
    // The unsigned negation gives the right magnitude even for the lowest 64-bit value.
    return 1 + UnsignedToText(size - 1, buffer + 1, 0 - static_cast<uint64_t>(value), base, digits);
  }
  return UnsignedToText(size, buffer, static_cast<uint64_t>(value), base, digits);
}

int32_t RealToText(int32_t size, char* buffer, double value, uint32_t base, int32_t decimals, const char* digits) {
  int32_t written = 0;
  auto put = [&](char c) {
    if (written < size - 1) buffer[written++] = c;
  };
  // The value is narrowed to float, so digits beyond float precision are not those of the double
  // passed in.
  float x = static_cast<float>(value);
  // Written so that NaN, which fails both comparisons, takes the zero path along with both signs
  // of zero.
  if (!(x < 0.0f || x > 0.0f)) {
    put(digits[0]);
    put('.');
    for (int32_t i = 0; i < decimals; ++i) put(digits[0]);
    return written;
  }
  if (std::isinf(x)) {
    const char* text = x > 0 ? "(infinity)" : "(-infinity)";
    while (*text) put(*text++);
    return written;
  }
  if (x < 0) {
    put('-');
    x = -x;
  }
  const float b = static_cast<float>(base);
  float integer = std::trunc(x);
  char scratch[64];
  int32_t n = 0;
  if (integer < 1.0f) {
    scratch[n++] = digits[0];
  } else {
    // Digits come from a double, which holds every float exactly: fmod is exact, and repeated division in
    // float would drift by more than the value's own precision (and v - trunc(v / b) * b lands far
    // outside [0, base) once v is large).
    double v = integer;
    const double db = static_cast<double>(base);
    // Digits come out lowest first: 123 stores 3, 2, 1, and the next loop reverses them. In base
    // 10 the largest float needs 39 of the 64 places.
    while (v >= 1.0 && n < 64) {
      scratch[n++] = digits[static_cast<int>(std::fmod(v, db))];
      v = std::trunc(v / db);
    }
  }
  while (n > 0) put(scratch[--n]);
  // Written even with no decimals, so 3 then prints as "3.".
  put('.');
  float fraction = x - integer;
  if (fraction < 0) fraction = -fraction;
  for (int32_t i = 0; i < decimals; ++i) {
    fraction *= b;
    // Cuts instead of rounding: 0.75 with one decimal prints 7.
    float whole = std::trunc(fraction);
    int digit = static_cast<int>(whole);
    if (digit < 0) digit = 0;
    if (digit >= static_cast<int>(base)) digit = static_cast<int>(base) - 1;
    put(digits[digit]);
    fraction -= whole;
  }
  return written;
}

// Writes at most size - 1 characters plus the terminator and returns the count without it. Text
// that does not fit is dropped, but the arguments are still read in step with the format.
int32_t FormatText(int32_t size, char* buffer, const char* format, va_list args) {
  if (size <= 0 || !buffer) return 0;
  int32_t at = 0;
  // Includes the terminator's byte, which the number converters leave free themselves.
  auto room = [&]() { return size - at; };
  auto put = [&](char c) {
    if (at < size - 1) buffer[at++] = c;
  };
  va_list ap;
  // Works on a copy, so the caller's list is not advanced.
  va_copy(ap, args);
  for (const char* f = format ? format : ""; *f; ++f) {
    if (*f != '%') {
      put(*f);
      continue;
    }
    ++f;
    int precision = 6;
    int bits = 32;
    bool drop = false;
    for (;;) {
      char c = *f;
      // Flags and widths are skipped without effect, so "%08x" prints 255 as "ff". A "*" still
      // consumes its int, or the later arguments would be read out of step.
      if (c == ' ' || c == '#' || c == '+' || c == '-' || c == '0' || IsDigit(c)) {
        ++f;
      } else if (c == '*') {
        (void)va_arg(ap, int);
        ++f;
      } else if (c == '.') {
        ++f;
        // A point with no digits after it means precision 0. Only "f" uses the precision; it does
        // not shorten strings.
        precision = 0;
        while (IsDigit(*f)) precision = precision * 10 + (*f++ - '0');
      } else if (c == 'I') {
        if (f[1] == '3' && f[2] == '2') {
          bits = 32;
          f += 3;
        } else if (f[1] == '6' && f[2] == '4') {
          bits = 64;
          f += 3;
        } else {
          // An "I" not followed by 32 or 64 is dropped with the character after it, and no
          // argument is read.
          drop = true;
          f += f[1] ? 2 : 1;
          break;
        }
      } else {
        break;
      }
    }
    if (drop) {
      // Steps back because the loop's own increment moves on to the next character.
      --f;
      continue;
    }
    char c = *f;
    // A format that ends inside a conversion stops here, before the loop can step past its
    // terminator.
    if (!c) break;
    switch (c) {
      case 'd':
      case 'i': {
        // Only the I64 prefix selects a 64-bit read, so a 64-bit argument must be given with it.
        int64_t v = bits == 64 ? va_arg(ap, int64_t) : va_arg(ap, int32_t);
        at += IntegerToText(room(), buffer + at, v, 10, LowerDigits);
        break;
      }
      case 'u':
      case 'x':
      case 'X':
      case 'o': {
        uint64_t v = bits == 64 ? va_arg(ap, uint64_t) : va_arg(ap, uint32_t);
        uint32_t base = c == 'u' ? 10 : c == 'o' ? 8 : 16;
        at += UnsignedToText(room(), buffer + at, v, base, c == 'X' ? UpperDigits : LowerDigits);
        break;
      }
      case 'c':
        put(static_cast<char>(va_arg(ap, int)));
        break;
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (s)
          while (*s) put(*s++);
        break;
      }
      case 'f':
        at += RealToText(room(), buffer + at, va_arg(ap, double), 10, precision, LowerDigits);
        break;
      // Stores the characters written so far through a pointer that must refer to an int64_t.
      case 'n':
        *va_arg(ap, int64_t*) = at;
        break;
      case 'l': {
        // Here "l" is a conversion of its own, not a length prefix: it takes a count and then a
        // string, and prints up to that many characters. "%ld" would read both and then print a
        // plain "d".
        int32_t count = va_arg(ap, int32_t);
        const char* s = va_arg(ap, const char*);
        if (s)
          for (int32_t i = 0; i < count && s[i]; ++i) put(s[i]);
        break;
      }
      // These print nothing and read no argument, so an argument passed for one goes to the next
      // conversion.
      case 'C':
      case 'E':
      case 'G':
      case 'S':
      case 'e':
      case 'g':
        break;
      // Prints the character itself, which is how "%%" gives a percent sign.
      default:
        put(c);
        break;
    }
  }
  va_end(ap);
  // at stays at or below size - 1 throughout, so the terminator fits.
  buffer[at] = 0;
  return at;
}

int32_t FormatTextArgs(int32_t size, char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t n = FormatText(size, buffer, format, args);
  va_end(args);
  return n;
}

}  // namespace animation
