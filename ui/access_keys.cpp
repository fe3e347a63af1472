/*
 * Puts '&' into menu captions, carrying the keys taken so far from one action to the next: "Open"
 * and then "Options" become "&Open" and "O&ptions".
 */
#include "access_keys.h"

#include <QAction>

QString WithAccessKey(const QString &caption, QString &used)
{
    for (int i = 0; i < caption.size(); ++i) {
        const QChar key = caption[i].toUpper();
        if (key.isLetterOrNumber() && !used.contains(key)) {
            used += key;
            return caption.left(i) + QLatin1Char('&') + caption.mid(i);
        }
    }
    // A caption with no free letter or digit goes without a key.
    return caption;
}

void AssignAccessKeys(const QList<QAction *> &actions)
{
    QString used;
    for (QAction *action : actions) {
        if (!action->isSeparator()) {
            action->setText(WithAccessKey(action->text(), used));
        }
    }
}
