#pragma once

#include <QIcon>

// The program's icon: a switch with its inputs, at 32 and 16 pixels.
QIcon KorvaneIcon();
