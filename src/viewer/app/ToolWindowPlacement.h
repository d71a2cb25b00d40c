#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace velkor::viewer {

// Where a tool window opens: where it asks to, unless its frame would cover another open tool
// window or the main window's title bar (or the menu bar below it); then at the free place on the
// same screen nearest to the one asked for, a little smaller when only that leaves it free (never
// below a third of its size or its smallest layout). All rectangles are window frames (title bar
// and border included) in global coordinates. Main thread only.
class ToolWindowPlacement {
public:
    // Room between two windows, so frames the window manager draws a little larger still do not
    // touch.
    static constexpr int kGap = 8;

    struct Layout {
        QRect area;               // the screen's available area
        QRect titleBar;           // the main window's title and menu bars; may be empty
        std::vector<QRect> open;  // the frames of the other open tool windows
    };

    // The frame for a window of frame size frame, no smaller than smallest, that asks for its
    // top left at wanted. On a screen too full for a free place, the title bar still stays
    // clear and the least of the other windows is covered.
    static QRect place(const QSize& frame, const QSize& smallest, const QPoint& wanted,
                       const Layout& layout);

    // Moves (and if need be shrinks) the tool window window, not yet shown or shown, so that
    // its frame is placed as above, asking for its frame's top left at wanted; the layout is
    // taken from the open windows of the application.
    static void move(QWidget* window, const QPoint& wanted);

    // Puts window's frame at frame (its content inside the frame's margins the window system has
    // told, else the frame itself), and puts it back there should the window manager frame it
    // elsewhere while it frames it.
    static void setFrame(QWidget* window, const QRect& frame);

    // The size window's frame will have: its own once the window system has framed it, else
    // that of the main window's frame around it.
    static QSize frameSize(const QWidget* window);

    // The frame window has on the screen, or will have once the window system has framed it:
    // of frameSize, at the frame's top left, or where it was placed until the window manager
    // has framed it there (before, it may report the window at passing places).
    static QRect frameOf(const QWidget* window);

    // window's content in global coordinates: below its title bar and menu bar.
    static QRect contentArea(const QWidget* window);

    // The available area of the screen holding point, else of window's screen.
    static QRect availableArea(const QWidget* window, const QPoint& point);
};

}  // namespace velkor::viewer
