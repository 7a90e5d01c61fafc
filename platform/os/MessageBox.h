#pragma once
// Message boxes: a text under a caption with an OK button, which a person must answer before the program
// goes on. Who shows them is a service the program chooses: the game's executable gives the desktop's own
// boxes; a program that gives none (a test, a tool) shows none, and its boxes' texts go to standard error.

namespace os {

enum class EMessageBoxKind { kInformation, kError };

class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // Shows the box over the owner window (may be null) and returns once the person closed it; false when
  // it could not be shown.
  virtual bool Show(EMessageBoxKind kind, const char* caption, const char* text, void* owner) = 0;
};

// The desktop's boxes, on the display the program runs on (none without one). A quit signal (SIGINT,
// SIGTERM) that comes while a box waits ends the program at once, the box with it: the box's own loop
// would never hear it.
IMessageBoxes& DesktopMessageBoxes();

// The boxes the program shows from now on (null: none); returns those it showed before.
IMessageBoxes* SetMessageBoxes(IMessageBoxes* boxes);

// Shows a box through the program's boxes; false, and nothing else done, when none was shown.
bool TryShowMessageBox(EMessageBoxKind kind, const char* caption, const char* text, void* owner);

// Shows an information box through the program's boxes. Returns true once the person closed it, false
// when it could not be shown; then "caption: text" has been written to stderr as one line of at most
// 4 KiB, its control characters (line breaks too) escaped.
bool ShowMessageBox(const char* caption, const char* text, void* owner);

}  // namespace os
