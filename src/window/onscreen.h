#pragma once

class QWidget;

namespace onscreen {

// Moves a top-level window that its screen does not hold whole (its place of old, 300 pixels
// from the top left, is off a small laptop's screen at 150 %) so that the screen's free area
// holds it, title bar included; one larger than that area is maximised.
void keep(QWidget& window);

}  // namespace onscreen
