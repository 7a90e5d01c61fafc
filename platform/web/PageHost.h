#pragma once
// The process of the web page: the game's executable started again with kPageHostSwitch (PageChannel.h)
// runs the page's toolkit and engine, so that neither their start, nor the processes the engine starts,
// nor anything a page does ever holds the game's frame loop. It takes its orders from the game over the
// socket it is handed and ends when the game closes it.

namespace web {

// Runs the process of the web page over the socket numbered by socketText; never returns.
[[noreturn]] void RunPageHost(const char* socketText);

}  // namespace web
