// The game's executable with a stand-in for the boxes a person answers: each box is written to standard
// error as the line "[box] caption: text" and counts as answered at once, so that a run that tells the
// player something in a box goes on to its end on a display where nobody answers.
#include "UserInterface/client/Startup.h"
#include "tests/RecordingMessageBoxes.h"

int main(int argc, char** argv) {
  qv_test::CRecordingMessageBoxes boxes(true, true);
  return ClientProgramMain(argc, argv);
}
