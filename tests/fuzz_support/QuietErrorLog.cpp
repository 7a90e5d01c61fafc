// Linked into every fuzz program: most inputs are malformed, and each one the game refuses is worth an
// error-log line in the game, which at the fuzzer's pace is millions of lines a minute on the terminal.
// The program's error log goes nowhere instead; the sanitizers and the fuzzer still report on stderr.
//
// A program that never writes to the error log does not link it, and then there is nothing to quiet.
extern void SendErrorLogToForTest(const char* path) __attribute__((weak));

namespace {

const bool g_quiet = [] {
  if (SendErrorLogToForTest) SendErrorLogToForTest("/dev/null");
  return true;
}();

}  // namespace
