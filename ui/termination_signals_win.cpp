#include "termination_signals.h"

// Windows ends a windowed program with messages that Qt turns into a close
// of the window already; it has no signals of this kind.
void CloseOnTerminationSignals(QWidget *) { }
