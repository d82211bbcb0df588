/*
 * Works out positions for the window's child windows in terms of the outer frame, since that is
 * what has to fit on the screen. Centring comes first and may overshoot an edge; the fitting step
 * that follows corrects it.
 */
#include "placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace labels::gui {

namespace {

// May still be null when there is no screen at all, so callers check the result.
QScreen* screen_of(const QWidget* window, const QWidget* over) {
    if (over && over->screen()) return over->screen();
    if (window->screen()) return window->screen();
    return QGuiApplication::primaryScreen();
}

// The window's frame around its geometry: what the window manager adds
// (nothing known before the window is shown).
QMargins frame_margins(const QWidget* window) {
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

}  // namespace

void place_over(QWidget* window, const QWidget* over) {
    QScreen* screen = screen_of(window, over);
    const QPoint centre =
        over ? over->frameGeometry().center() : (screen ? screen->availableGeometry().center() : QPoint());
    const QMargins m = frame_margins(window);
    // The frame is added so that the outer window is centred, not just its content.
    const QSize outer = window->size().grownBy(m);
    window->move(centre - QPoint(outer.width() / 2, outer.height() / 2));
    keep_on_screen(window, over);
}

void keep_on_screen(QWidget* window, const QWidget* over) {
    QScreen* screen = screen_of(window, over);
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QMargins m = frame_margins(window);
    const QSize most = free.size().shrunkBy(m);
    if (window->width() > most.width() || window->height() > most.height()) {
        window->resize(window->size().boundedTo(most));
    }
    // Measured again, as the resize above may have changed it.
    const QSize outer = window->size().grownBy(m);
    QPoint at = window->frameGeometry().topLeft();
    // right() is the last pixel inside, hence the + 1: in an area from 0 to 1919, a frame 400 wide
    // starts at 1520 at most. The inner max keeps the upper bound from falling below the lower,
    // which std::clamp forbids; a window still too wide then shows its left edge.
    at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - outer.width())));
    at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - outer.height())));
    window->move(at);
}

}  // namespace labels::gui
