// Where the window's own windows open: over the window they belong to, and
// always within the screen's free area.
#pragma once

class QWidget;

namespace labels::gui {

// Moves `window` so that it is centred over `over` (the screen's middle
// when null), then as keep_on_screen does.
void place_over(QWidget* window, const QWidget* over);

// Shrinks `window` to the free area of its screen (or of `over`'s, when
// given) where it is larger, and moves it, frame and all, into that area.
void keep_on_screen(QWidget* window, const QWidget* over = nullptr);

}  // namespace labels::gui
