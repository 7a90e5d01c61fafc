#pragma once
// Modal message boxes. Unattended runs (the CI variable set, or no display) never block: the text goes
// to stderr instead and the box counts as not shown.

namespace os {

// True when a box can be shown and waited on.
bool CanShowMessageBox();
// Shows a modal box with an OK button over the owner window (may be null). Returns true once the user
// closed it, false when it could not be shown; then "caption: text" has been written to stderr as one
// line of at most 4 KiB, its control characters (line breaks too) escaped.
bool ShowMessageBox(const char* caption, const char* text, void* owner);

}  // namespace os
