#pragma once

#include <QList>
#include <QString>

class QAction;

// Gives every caption of one menu an access key of its own: the first of its
// letters and digits that no caption before it in the menu has taken.
void AssignAccessKeys(const QList<QAction *> &actions);

// The caption with '&' before the first character not in used, which is updated.
QString WithAccessKey(const QString &caption, QString &used);
