#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "ScaledPicture.h"

namespace orvexcore {

class OSXViewerCore;
class DesktopSession;

// The remote screen of one support session, and the viewer's only door to the session.
//
// Set-up, once, on the main thread, in this order: setHost, setPort, setServerNum (the relay
// endpoint), then OSXViewerCore(view) and setCallback(core). setCallback starts the session on
// the framework's own threads (connect, key exchange, join, screen); it never blocks the caller.
// setRemoteOsType may follow at any time.
//
// Commands may be called from the main thread at any time. Before the session is connected, or
// after it ended, they are dropped. Nothing is returned: answers come back as the notifications
// of FrameworkNotifications.h, posted on the default notification centre from the framework's
// threads.
//
// The widget paints the last frame buffer scaled by scale(): pixel for pixel at actual size,
// area-averaged below it (scaled where it is painted), nearest pixel above it, and repaints what
// changed once per complete update. While the server's message is still arriving (a stalled
// relay), the view keeps showing what it showed and paints again once the picture is whole. Pointer
// and key events go to the customer only while remote control is on; while the whiteboard or the
// laser pointer is on, mouse input draws or points instead. Every command is virtual so that tests
// of the viewer can record them with a subclass that builds no session.
class OSXDesktopView : public QWidget {
    Q_OBJECT
public:
    explicit OSXDesktopView(QWidget* parent = nullptr);
    ~OSXDesktopView() override;

    // Relay endpoint of the session (address text, TCP port, server number).
    virtual void setHost(const QString& host);
    virtual void setPort(int port);
    virtual void setServerNum(int serverNum);
    // Hands the view its core and starts the session.
    virtual void setCallback(OSXViewerCore* core);
    // 1: the customer's computer runs macOS; 0: any other system.
    virtual void setRemoteOsType(int type);

    // Ends the session: every channel closed, every thread joined. Safe to call twice and
    // before a session exists. Blocks until the threads have ended.
    virtual void stopRemoteViewer();
    virtual void sendStartChat();
    virtual void sendStopChat();
    virtual void sendFbUpdateRequest();
    virtual void sendRequestSystemInfo();
    virtual void sendRequestProcessInfo();
    virtual void sendLanguageTransit();
    // mode: a number, 1 remote control on, 0 off.
    virtual void setRemoteControlMode(const QVariant& mode);
    // message: NUL-terminated code page 949 bytes ending in a line feed (at most 2048 bytes).
    virtual void sendChatMessage(const char* message);
    // url: NUL-terminated UTF-8.
    virtual void sendUrl(const char* url);
    virtual void sendKillProcess(int pid);
    virtual void sendRequestFileTransfer(int reserved);
    // color is laid out as 0x00BBGGRR.
    virtual void sendDrawRequest(int type, int left, int top, int right, int bottom,
                                 std::uint16_t width, std::uint32_t color);
    // 1 free line, 3 line, 5 circle, 6 rectangle.
    virtual void setWhiteBoardMode(int mode);
    // type 0: every display; type 3: the display of index top.
    virtual void sendRequestShareChange(int type, int left, int top, int right, int bottom);
    // 1 on, 0 off.
    virtual void setLaserPointerMode(int mode);
    // Zoom factor of the painted picture (1.0 actual size).
    virtual void scale(float factor);

    // The remote screen as last received; a null image before the first frame.
    virtual QImage captureFullImage() const;
    // The remote screen scaled to percent of its size; a null image before the first frame.
    virtual QImage captureThumbnailPercentage(int percent) const;

    // The zoom factor in use.
    float scaleFactor() const { return scale_; }
    // True once the session was lost (the last picture stays, marked as lost).
    bool connectionLost() const { return lost_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    class Observer;
    // One whiteboard figure in remote screen pixels.
    struct Figure {
        int shape = 1;
        std::uint16_t width = 0;
        std::uint32_t color = 0;
        QVector<QPoint> points;
    };

    DesktopSession* session() const;
    QPoint toRemote(const QPointF& local) const;
    int buttonMask(Qt::MouseButtons buttons) const;
    void sendPointer(const QPointF& local, int mask);
    void applyDrawRequest(int type, std::uint16_t width, std::uint32_t color);
    void finishFigure();
    void drawFigure(QPainter& painter, const Figure& figure) const;
    void remoteResized(int width, int height);
    void remoteUpdated();
    // True below actual size; then picture_ has the geometry of the remote size and the zoom.
    bool scalesDown();
    void sessionStateChanged(int state);

    QString host_;
    int port_ = 0;
    int serverNum_ = 0;
    int remoteOsType_ = 0;
    QPointer<OSXViewerCore> core_;
    std::unique_ptr<Observer> observer_;
    float scale_ = 1.0f;
    // Below actual size the view paints through the scaled picture.
    ScaledPicture picture_;
    // What a paint left as it was because the picture was being written; painted again by
    // retry_ or with the next update.
    QRegion deferred_;
    QTimer retry_;
    QSize remoteSize_;
    bool lost_ = false;
    QHash<int, std::uint32_t> pressedKeys_;

    bool whiteBoardOn_ = false;
    int drawShape_ = 1;
    std::uint16_t penWidth_ = 4;
    std::uint32_t penColor_ = 0x0000FF;
    QVector<Figure> figures_;
    bool drawing_ = false;
    Figure current_;

    bool laserOn_ = false;
    bool laserShown_ = false;
    QPoint laserPos_;
};

}  // namespace orvexcore
