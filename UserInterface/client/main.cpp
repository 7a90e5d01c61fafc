// The game's executable: brings the installation up to date through the launcher, then runs the game. The
// boxes a person answers are the desktop's.
#include "UserInterface/client/Startup.h"
#include "platform/os/MessageBox.h"

int main(int argc, char** argv) {
  os::SetMessageBoxes(&os::DesktopMessageBoxes());
  return ClientProgramMain(argc, argv);
}
