#ifndef PTY_PAIR_H
#define PTY_PAIR_H

#include <QString>

// A pseudo-terminal whose slave side is already raw at 9600 baud. The slave
// descriptor stays open so that the terminal outlives the program that opens
// and closes the slave path: the master then never sees the slave vanish.
struct PtyPair
{
    int master = -1;
    int slave = -1;
    QString slavePath;
};

// Opens a pair; on failure returns false with the failing step and the
// system's text in *error, and leaves nothing open.
bool openRawPty(PtyPair *pair, QString *error);

// Closes whatever the pair holds and marks it closed.
void closePty(PtyPair *pair);

#endif // PTY_PAIR_H
