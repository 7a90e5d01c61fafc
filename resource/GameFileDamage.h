#pragma once
// Files of the installation that the game expected and could not read: missing, emptied, cut short or
// damaged in their pack. Each is named in the error log by the reader that found it, and the player is
// told which files they are and that an update repairs them: before the frame loop runs and once it has
// ended, in one box that lists them (the platform's own box, which needs none of the game's fonts, which
// may be what is damaged); while it runs, in a line of the game's own (a box would hold the frames, the
// input and the connections until it is answered).
//
// A reader on any thread reports; the telling waits for the thread that runs the game's window (the
// start-up and the frame loop), for a box and the game's lines belong to it.
#include <functional>
#include <string>

// The box's caption.
inline constexpr const char kDamagedGameFilesCaption[] = "Game files missing or damaged";

// Names the file in the error log, and keeps it to tell the player of.
void ReportDamagedGameFile(const std::string& path);
// Tells the player, in one box over the owner window (may be null), of every file reported and not told
// yet; nothing when there is none.
void TellDamagedGameFiles(void* owner = nullptr);
// Hands the files reported and not told yet, in one line, to `tell`, which shows it in the game and
// returns whether it could; they count as told once it could. Nothing when there is none, nor when `tell`
// could not show those same files before: it is asked again once another file is reported.
void TellDamagedGameFilesInTheGame(const std::function<bool(const std::string& line)>& tell);
// Whether a file was reported in this run.
bool AnyGameFileDamaged();
// Forgets every file reported, as at the start of a run; for tests.
void ForgetDamagedGameFilesForTest();

// The text of a table of lines the installation ships, read through the packs. False, the file named as
// damaged, when it cannot be read or is empty. A text whose last line has no line break was cut: it is
// named as damaged, and its lines are still handed out.
bool ReadGameTextTable(const char* path, std::string& text);
