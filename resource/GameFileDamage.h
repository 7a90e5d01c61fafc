#pragma once
// Files of the installation that the game expected and could not read: missing, emptied, cut short or
// damaged in their pack. Each is named in the error log by the reader that found it; the player is told
// once a run, in the platform's own message box (it needs none of the game's fonts, which may be what is
// damaged), which file was the first and that an update repairs it.
//
// A reader on any thread reports; the telling waits for the thread that runs the game's window (the
// start-up and the frame loop), for a box belongs to it.
#include <string>

// Names the file in the error log.
void ReportDamagedGameFile(const std::string& path);
// Tells the player of the first file reported in this run, once; nothing when none was, or once told.
void TellDamagedGameFiles();
// Whether a file was reported in this run.
bool AnyGameFileDamaged();

// The text of a table of lines the installation ships, read through the packs. False, the file named as
// damaged, when it cannot be read or is empty. A text whose last line has no line break was cut: it is
// named as damaged, and its lines are still handed out.
bool ReadGameTextTable(const char* path, std::string& text);
