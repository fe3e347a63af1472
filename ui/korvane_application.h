#pragma once

#include <QApplication>

// The application object. An error that leaves an event handler is shown in
// the default error box and the program goes on: Qt lets no exception cross
// its event loop.
class KorvaneApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};
