#pragma once

#include <functional>

// Commands of the "Switch" menu run one at a time: one chosen while another
// runs (inside a reply wait or a modal dialog of its own) waits its turn.
void RunSwitchCommand(std::function<void()> command);
bool SwitchCommandRunning();
