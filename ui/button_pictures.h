#pragma once

#include <QIcon>

// The 16 x 16 pictures of the "Remote control" dialog's buttons.
QIcon StoreDataPicture(); // green tick
QIcon CancelPicture();    // red cross
QIcon ClearPicture();     // blank sheet with a folded corner
QIcon SaveDataPicture();  // olive floppy disk
QIcon LoadDataPicture();  // open yellow folder under a curved black arrow
