#include "ToolWindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <tuple>

#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace velkor::viewer {

namespace {

QRect padded(const QRect& rect) {
    const int gap = ToolWindowPlacement::kGap;
    return rect.adjusted(-gap, -gap, gap, gap);
}

long long coveredArea(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

// A window that gives up room keeps at least this part of its width and height.
constexpr double kSmallestPart = 3.0;

long long areaOf(const QSize& size) {
    return static_cast<long long>(size.width()) * size.height();
}

// The frame's margins the window system has told, else none. While a window manager frames
// a window they may be counted from a frame still elsewhere: margins below zero are none yet.
QMargins frameMargins(const QWidget* window) {
    const QWindow* handle = window != nullptr ? window->windowHandle() : nullptr;
    const QMargins margins = handle != nullptr ? handle->frameMargins() : QMargins();
    const bool told =
        margins.left() >= 0 && margins.top() >= 0 && margins.right() >= 0 && margins.bottom() >= 0;
    return told ? margins : QMargins();
}

// The size at topLeft, no larger than size and no smaller than least, that covers none of
// obstacles: cut at the left or the top edge of each one in the way, whichever keeps more room.
// Where no cut leaves enough, the size it has come to.
QSize fitted(const QPoint& topLeft, QSize size, const QSize& least,
             const std::vector<QRect>& obstacles) {
    for (std::size_t cut = 0; cut < obstacles.size(); ++cut) {
        const auto hit = std::find_if(obstacles.begin(), obstacles.end(), [&](const QRect& o) {
            return o.intersects(QRect(topLeft, size));
        });
        if (hit == obstacles.end()) {
            break;
        }
        const QSize narrower(hit->left() - topLeft.x(), size.height());
        const QSize shorter(size.width(), hit->top() - topLeft.y());
        const bool narrowerFits = narrower.width() >= least.width();
        const bool shorterFits = shorter.height() >= least.height();
        if (!narrowerFits && !shorterFits) {
            break;
        }
        size = narrowerFits && (!shorterFits || areaOf(narrower) >= areaOf(shorter)) ? narrower
                                                                                     : shorter;
    }
    return size;
}

// The window the tool window belongs to: the top of its chain of owners (a palette's own
// windows belong to the palette, the palette to the main window), else the application's first
// open window that is no tool window.
const QWidget* mainWindowOf(const QWidget* window) {
    const QWidget* top = window;
    while (top->parentWidget() != nullptr) {
        top = top->parentWidget()->window();
    }
    if (top != window) {
        return top;
    }
    for (const platform::Window* open : platform::Application::shared().openWindows()) {
        if (open != window && open->windowType() != Qt::Tool && !open->isSheet()) {
            return open;
        }
    }
    return nullptr;
}

// The main window's title bar with its menu bar below it: no tool window hides its buttons or
// menus.
QRect titleBarOf(const QWidget* main) {
    if (main == nullptr || !main->isVisible()) {
        return {};
    }
    const QRect frame = main->frameGeometry();
    return QRect(frame.left(), frame.top(), frame.width(),
                 ToolWindowPlacement::contentArea(main).top() - frame.top());
}

// The frame margins window has, or will have: its own once the window system has framed it,
// else those of the main window's frame.
QMargins estimatedFrameMargins(const QWidget* window) {
    const QMargins own = frameMargins(window);
    if (!own.isNull()) {
        return own;
    }
    const QWidget* main = mainWindowOf(window);
    return main != nullptr ? frameMargins(main) : QMargins();
}

// Puts a window's frame where it was placed and keeps it there until the window manager has
// framed it there. A window manager frames a window a moment after it shows; until it is done
// it may report the content at passing places (at the corner of a frame still to be moved, or
// counted from it), and a window whose frame's margins were not known yet when it was moved
// may be framed around the content instead. So the window counts at its placed frame until its
// frame is reported there, and is moved back there when reported elsewhere.
class FrameSettler : public QObject {
public:
    // The settler of window, made on first use; it lives as long as the window.
    static FrameSettler* of(QWidget* window) {
        FrameSettler* settler = find(window);
        return settler != nullptr ? settler : new FrameSettler(window);
    }

    // The settler of window, or null when it was never placed.
    static FrameSettler* find(const QWidget* window) {
        return static_cast<FrameSettler*>(
            window->findChild<QObject*>(QLatin1String(kName), Qt::FindDirectChildrenOnly));
    }

    bool settling() const { return settling_; }
    QPoint placedAt() const { return frame_.topLeft(); }

    void settleAt(const QRect& frame) {
        // Asked again for the frame it is settling at (placed again once the frame's size is
        // known), it asks the window manager nothing more: a second request while the window
        // manager still frames the window may be followed by the first.
        if (settling_ && frame == frame_) {
            return;
        }
        frame_ = frame;
        reported_.reset();
        reports_ = 0;
        framing_.stop();
        settling_ = true;
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window system may tell the frame's margins without moving the content: the first
        // paint or activation after framing tells them too. What the window reports while it is
        // being moved is what was asked for, not yet where the window manager put it.
        if (watched == window_ && settling_ && !applying_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
             event->type() == QEvent::Paint || event->type() == QEvent::WindowActivate)) {
            check();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kMostPlacesElsewhere = 4;
    // How long after the window system first tells the frame the window manager may still be
    // framing the window.
    static constexpr int kFramingMs = 2000;
    static constexpr char kName[] = "velkorFrameSettler";

    explicit FrameSettler(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(kName));
        framing_.setSingleShot(true);
        framing_.setInterval(kFramingMs);
        connect(&framing_, &QTimer::timeout, this, [this]() { settling_ = false; });
        window->installEventFilter(this);
    }

    // Once the window system has told the frame's margins, the content is put inside the frame
    // asked for: moving the frame would count it from where the content stood before the window
    // manager moved it into its frame. Before, the frame is asked for and the window manager
    // frames the content there.
    void apply() {
        applying_ = true;
        applyNow();
        applying_ = false;
    }

    void applyNow() {
        const QMargins own = frameMargins(window_);
        if (!own.isNull()) {
            window_->setGeometry(frame_.marginsRemoved(own));
            return;
        }
        const QSize content = frame_.size().shrunkBy(estimatedFrameMargins(window_));
        if (content != window_->size()) {
            window_->resize(content);
        }
        window_->move(frame_.topLeft());
    }

    // Each place the window manager reports the frame at, other than where it was placed, is
    // answered once by asking for the placed frame again, a few times at most: a window
    // manager that keeps a place of its own, or a technician moving the window, wins.
    void check() {
        const QWindow* handle = window_->windowHandle();
        if (handle == nullptr || frameMargins(window_).isNull() || !window_->isVisible()) {
            return;
        }
        if (!framing_.isActive()) {
            framing_.start();
        }
        const QPoint at = handle->frameGeometry().topLeft();
        if (at == frame_.topLeft() || reports_ >= kMostPlacesElsewhere) {
            settling_ = false;
            return;
        }
        if (reported_ == at) {
            return;
        }
        reported_ = at;
        ++reports_;
        // Asked for once this event is done: the move reports itself again.
        QTimer::singleShot(0, this, [this]() {
            if (settling_) {
                apply();
            }
        });
    }

    QWidget* window_;
    QRect frame_;
    std::optional<QPoint> reported_;
    int reports_ = 0;
    bool settling_ = false;
    bool applying_ = false;
    // Once it runs out the window manager's word stands, and a technician may move the window.
    QTimer framing_;
};

}  // namespace

QRect ToolWindowPlacement::place(const QSize& frame, const QSize& smallest, const QPoint& wanted,
                                 const Layout& layout) {
    const QSize least = smallest.boundedTo(frame);
    const QRect& area = layout.area;
    std::vector<QRect> obstacles;
    for (const QRect& other : layout.open) {
        obstacles.push_back(padded(other));
    }
    const QRect titleBar = layout.titleBar.isEmpty() ? QRect() : padded(layout.titleBar);
    if (!titleBar.isEmpty()) {
        obstacles.push_back(titleBar);
    }
    // Every free place worth trying has each coordinate at the one asked for, at an edge of
    // the screen or just beside an obstacle.
    std::vector<int> xs = {wanted.x(), area.left(), area.right() + 1 - frame.width()};
    std::vector<int> ys = {wanted.y(), area.top(), area.bottom() + 1 - frame.height()};
    for (const QRect& obstacle : obstacles) {
        xs.push_back(obstacle.left() - frame.width());
        xs.push_back(obstacle.right() + 1);
        ys.push_back(obstacle.top() - frame.height());
        ys.push_back(obstacle.bottom() + 1);
    }

    // Title bar left clear first, then the least of the other windows covered, then the place
    // nearest to the one asked for, where giving up a share of the size weighs as much as going
    // that share of half the screen's diagonal away: near its place a window rather shrinks a
    // little than crosses the screen.
    const QSize span = area.isEmpty() ? frame : area.size();
    const double reach = std::hypot(span.width(), span.height()) / 2;
    using Cost = std::tuple<bool, long long, double>;
    QRect best;
    Cost bestCost;
    for (const int x : xs) {
        for (const int y : ys) {
            QPoint topLeft(x, y);
            QSize size = frame;
            if (!area.isEmpty()) {
                topLeft.setX(std::clamp(x, area.left(),
                                        std::max(area.left(), area.right() + 1 - least.width())));
                topLeft.setY(std::clamp(y, area.top(),
                                        std::max(area.top(), area.bottom() + 1 - least.height())));
                size = size.boundedTo(
                    QSize(area.right() + 1 - topLeft.x(), area.bottom() + 1 - topLeft.y()));
            }
            const QRect rect(topLeft, fitted(topLeft, size, least, obstacles));
            long long covered = 0;
            for (std::size_t i = 0; i < layout.open.size(); ++i) {
                covered += coveredArea(rect, obstacles[i]);
            }
            const QPoint step = topLeft - wanted;
            const double givenUp =
                static_cast<double>(areaOf(frame) - areaOf(rect.size())) / areaOf(frame);
            const Cost cost{rect.intersects(titleBar), covered,
                            std::hypot(step.x(), step.y()) + givenUp * reach};
            if (best.isNull() || cost < bestCost) {
                best = rect;
                bestCost = cost;
            }
        }
    }
    return best;
}

void ToolWindowPlacement::move(QWidget* window, const QPoint& wanted) {
    const QMargins margins = estimatedFrameMargins(window);
    const QSize frame = window->size().grownBy(margins);
    const QSize smallest = window->minimumSizeHint()
                               .expandedTo(window->minimumSize())
                               .grownBy(margins)
                               .expandedTo(frame / kSmallestPart);
    Layout layout;
    layout.area = availableArea(window, QRect(wanted, frame).center());
    layout.titleBar = titleBarOf(mainWindowOf(window));
    for (const platform::Window* open : platform::Application::shared().openWindows()) {
        if (open != window && open->windowType() == Qt::Tool && open->isOpen()) {
            layout.open.push_back(frameOf(open));
        }
    }
    const QRect placed = place(frame, smallest, wanted, layout);
    setFrame(window, placed);
}

void ToolWindowPlacement::setFrame(QWidget* window, const QRect& frame) {
    FrameSettler::of(window)->settleAt(frame);
}

QSize ToolWindowPlacement::frameSize(const QWidget* window) {
    return window->size().grownBy(estimatedFrameMargins(window));
}

QRect ToolWindowPlacement::frameOf(const QWidget* window) {
    const FrameSettler* settler = FrameSettler::find(window);
    const bool settling = settler != nullptr && settler->settling();
    return QRect(settling ? settler->placedAt() : window->frameGeometry().topLeft(),
                 frameSize(window));
}

QRect ToolWindowPlacement::contentArea(const QWidget* window) {
    const auto* shown = qobject_cast<const platform::Window*>(window);
    const QWidget* content = shown != nullptr ? shown->contentViewController() : nullptr;
    if (content == nullptr) {
        return window->geometry();
    }
    return QRect(content->mapToGlobal(QPoint(0, 0)), content->size());
}

QRect ToolWindowPlacement::availableArea(const QWidget* window, const QPoint& point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr && window != nullptr) {
        screen = window->screen();
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

}  // namespace velkor::viewer
