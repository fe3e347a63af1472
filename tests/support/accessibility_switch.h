#pragma once

#include <QAccessible>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

// Turns Qt's accessibility on or off as a screen reader's arrival does, on
// any platform plugin: QAccessible::setActive() only tells its observers.
// Events then reach QAccessible's update handler. Needs Qt6::GuiPrivate.
inline bool setAccessibilityActive(bool active)
{
    if (QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration()) {
        if (QPlatformAccessibility *accessibility = integration->accessibility()) {
            accessibility->setActive(active);
        }
    }
    return QAccessible::isActive() == active;
}
