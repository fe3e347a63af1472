#pragma once

class QWidget;

// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, kill, Ctrl+C in the
// terminal that started the program) close the window as "Exit" does: a
// write-back runs to its end and tells how it ended, commands already chosen
// run, then the port is released. The handler only writes to a pipe; the
// window closes from the event loop, which also turns during a transaction.
void CloseOnTerminationSignals(QWidget *window);
