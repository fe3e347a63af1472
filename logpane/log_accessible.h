#pragma once

// Screen readers see the log pane as an editable multi-line text, as they
// see Qt's own text boxes; the pane tells them what changed through its
// LogAccessibilityEvents.
void installLogAccessibility();
