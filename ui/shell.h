#pragma once

// Services of the application shell that every part of the program uses:
// the two message boxes, the default error box, and the system's error text.

#include <QString>

#include <cstdint>

class QWidget;

// The application's title: the caption of the default error box. The main
// window's caption is "Korvane" on its own, so this is not Qt's display name.
extern const QString ApplicationTitle;

// Application-modal, topmost boxes with one OK button, captioned
// "Information" and "Error". A carriage return in the text starts a new line.
void ShowInfo(const QString &text);
void ShowError(const QString &text);

// The box for an error that leaves a handler: captioned with the application
// title, a full stop appended unless the message ends in one (or in a
// character below it).
void ShowDefaultError(const QString &message);

// The system's message for an error code, at most 255 characters, without
// trailing blanks, control characters and full stops.
QString SystemErrorText(std::uint32_t code);
