// Linked into the fuzz programs whose code under test writes to stderr for every input it refuses (a
// decoding library's own messages, a settings reader's report of each bad line): at the fuzzer's pace
// that is tens of thousands of lines a minute. libFuzzer is asked to send the program's stderr nowhere
// (-close_fd_mask=2); its own output and the sanitizers' reports go to a copy of the original stderr, so
// every finding is still reported in full.
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char quiet[] = "-close_fd_mask=2";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  // Right after the program's name: a -close_fd_mask given on the command line comes later and wins.
  args.insert(args.begin() + (args.empty() ? 0 : 1), quiet);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  return 0;
}
