#pragma once

#include <functional>

// Commands of the "Switch" menu run one at a time: one chosen while another
// runs (inside a reply wait or a modal dialog of its own) waits its turn.
void RunSwitchCommand(std::function<void()> command);
bool SwitchCommandRunning();

// The program is closing: the waiting commands are dropped, and a running
// one that goes on in steps (the IR code table transfer) stops after the
// step it is in.
void StopSwitchCommands();
bool SwitchCommandsStopping();
