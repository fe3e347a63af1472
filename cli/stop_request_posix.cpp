/*
 * Has CatchEndingSignals pass the signals it catches to NoteStopSignal.
 */
#include "stop_request.h"

#include "ending_signals.h"

void InstallStopRequestHandler()
{
    CatchEndingSignals(NoteStopSignal);
}
