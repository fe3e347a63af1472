#pragma once

class QWidget;

// SIGTERM, SIGHUP, SIGINT and SIGQUIT (a logout, a shutdown, kill, Ctrl+C or
// Ctrl+\ in the terminal that started the program) close the window as "Exit"
// does, unless whoever started it ignores them (nohup): a write-back runs to
// its end and tells how it ended, commands already chosen run, then the port
// is released. SIGPIPE (a network port's closed socket) is ignored. The
// handler only writes to a pipe; the window closes from the event loop, which
// also turns during a transaction.
void CloseOnTerminationSignals(QWidget *window);
