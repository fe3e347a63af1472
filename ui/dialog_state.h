#pragma once

// Qt's file dialogs keep their state in the user's settings. Where no path
// moves those away (Windows' registry), what they find there is recorded now
// and put back when the application object goes. Called once, before the
// application object is made.
void KeepDialogStateAsFound();
