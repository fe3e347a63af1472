#include "korvane_application.h"

#include "shell.h"

#include <exception>

bool KorvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowDefaultError(QString::fromLocal8Bit(error.what()));
        return false;
    }
}
