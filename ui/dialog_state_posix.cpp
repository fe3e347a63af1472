#include "dialog_state.h"

void KeepDialogStateAsFound()
{
    // The settings paths already lead nowhere: there is nothing to put back.
}
