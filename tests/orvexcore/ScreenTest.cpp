#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <fstream>

#include "DeskFixture.h"

namespace velkor::test {
namespace {

using ScreenTest = DeskFixture;

bool near(QRgb a, QRgb b) {
    const auto close = [](int x, int y) { return std::abs(x - y) <= 3; };
    return close(qRed(a), qRed(b)) && close(qGreen(a), qGreen(b)) && close(qBlue(a), qBlue(b));
}

TEST_F(ScreenTest, CapturesAreNullBeforeTheFirstFrame) {
    orvexcore::OSXDesktopView bare;
    EXPECT_TRUE(bare.captureFullImage().isNull());
    EXPECT_TRUE(bare.captureThumbnailPercentage(30).isNull());
    buildView();
    EXPECT_TRUE(view->captureFullImage().isNull());
    EXPECT_TRUE(view->captureThumbnailPercentage(17).isNull());
}

TEST_F(ScreenTest, CapturesShowTheCustomersPictureAndThumbnailsAreScaled) {
    startSession();
    ASSERT_EQ(runOnDisplay({"xsetroot", "-solid", "#3366cc"}), 0);
    const QRgb blue = qRgb(0x33, 0x66, 0xcc);
    // The root window shows in the bottom-left corner, beside the terminal and the clock.
    const QPoint corner(8, kHeight - 8);
    ASSERT_TRUE(waitUntil([&] {
        const QImage image = view->captureFullImage();
        return !image.isNull() && near(image.pixel(corner), blue);
    }));
    const QImage full = view->captureFullImage();
    EXPECT_EQ(full.size(), QSize(kWidth, kHeight));
    // A capture is a whole Format_RGB32 image: every padding byte is opaque, whatever the server
    // sent in it (a solid colour comes as a fill, whose padding is zero).
    int seeThrough = 0;
    for (int y = 0; y < full.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(full.constScanLine(y));
        for (int x = 0; x < full.width(); ++x) {
            seeThrough += (row[x] >> 24) != 0xFF ? 1 : 0;
        }
    }
    EXPECT_EQ(seeThrough, 0);

    struct Case {
        int percent;
        QSize size;
    };
    for (const Case& c : {Case{17, QSize(174, 131)}, Case{30, QSize(307, 230)}}) {
        SCOPED_TRACE(c.percent);
        const QImage thumbnail = view->captureThumbnailPercentage(c.percent);
        ASSERT_EQ(thumbnail.size(), c.size);
        EXPECT_TRUE(near(thumbnail.pixel(1, c.size.height() - 2), blue));
    }
    EXPECT_TRUE(view->captureThumbnailPercentage(0).isNull());
    EXPECT_TRUE(view->captureThumbnailPercentage(101).isNull());
}

TEST_F(ScreenTest, RemoteResolutionFollowsTheDesktopSizeFromTheFrameworkThreads) {
    startSession();
    const auto first = notifications.waitFor(orvexcore::kRemoteResolutionChanged);
    ASSERT_FALSE(first.name.isEmpty());
    EXPECT_EQ(first.userInfo.value("param1").toInt(), kWidth);
    EXPECT_EQ(first.userInfo.value("param2").toInt(), kHeight);
    EXPECT_NE(first.thread, std::this_thread::get_id());
    EXPECT_FALSE(notifications.waitFor(orvexcore::kNavigationViewRemoteSize).name.isEmpty());

    ASSERT_EQ(runOnDisplay({"xrandr", "-s", "800x600"}), 0);
    const auto resized = notifications.waitFor(
        orvexcore::kRemoteResolutionChanged,
        [](const NotificationLog::Entry& e) { return e.userInfo.value("param1").toInt() == 800; });
    ASSERT_FALSE(resized.name.isEmpty());
    EXPECT_EQ(resized.userInfo.value("param2").toInt(), 600);
    EXPECT_TRUE(waitUntil([&] { return view->captureFullImage().size() == QSize(800, 600); }));
    EXPECT_TRUE(waitUntil([&] { return view->size() == QSize(800, 600); }));
}

TEST_F(ScreenTest, ViewPaintsThePictureTheWhiteboardAndTheLoss) {
    startSession();
    ASSERT_EQ(runOnDisplay({"xsetroot", "-solid", "#3366cc"}), 0);
    const QRgb blue = qRgb(0x33, 0x66, 0xcc);
    // The new colour reaches the view in pieces: every point looked at below has it first.
    ASSERT_TRUE(waitUntil([&] {
        const QImage shown = view->grab().toImage();
        for (const QPoint at :
             {QPoint(8, kHeight - 8), QPoint(250, 650), QPoint(250, 700), QPoint(500, 700)}) {
            if (!near(shown.pixel(at), blue)) {
                return false;
            }
        }
        return true;
    }));

    view->sendDrawRequest(12, 0, 0, 0, 0, 0, 0);
    view->sendDrawRequest(10, 0, 0, 0, 0, 0, 0x0000FF);
    view->sendDrawRequest(9, 0, 0, 0, 0, 8, 0);
    view->setWhiteBoardMode(3);
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button,
                           Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &event);
    };
    mouse(QEvent::MouseButtonPress, QPoint(100, 700), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(300, 700), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, QPoint(400, 700), Qt::LeftButton, Qt::NoButton);
    view->setLaserPointerMode(1);
    mouse(QEvent::MouseMove, QPoint(500, 700), Qt::NoButton, Qt::NoButton);
    const QImage drawn = view->grab().toImage();
    drawn.save(QStringLiteral("remote-screen-whiteboard.png"));
    EXPECT_TRUE(near(drawn.pixel(250, 700), qRgb(255, 0, 0)));
    // The laser mark: mostly red, a little of the blue beneath.
    EXPECT_GT(qRed(drawn.pixel(500, 700)), 180);
    EXPECT_LT(qBlue(drawn.pixel(500, 700)), 80);
    EXPECT_TRUE(near(drawn.pixel(250, 650), blue));
    // The drawing is the technician's overlay: the captured screen does not hold it.
    EXPECT_TRUE(near(view->captureFullImage().pixel(250, 700), blue));

    view->setLaserPointerMode(0);
    view->sendDrawRequest(11, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(desk.dropScreens(), 1);
    ASSERT_TRUE(waitUntil([&] { return view->connectionLost(); }));
    const QImage lost = view->grab().toImage();
    lost.save(QStringLiteral("remote-screen-lost.png"));
    EXPECT_LT(qBlue(lost.pixel(8, kHeight - 8)), 0xcc / 2);
    EXPECT_GT(qBlue(lost.pixel(8, kHeight - 8)), 0);
}

// The view painted onto a surface with an alpha channel (a compositor's, an ARGB window's),
// transparent before the paint; over was what the surface held before, if anything.
QImage paintedOnAlpha(QWidget& view, const QImage& over = QImage()) {
    QImage surface(view.size(), QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    if (!over.isNull()) {
        surface = over.copy();
    }
    view.render(&surface);
    return surface;
}

TEST_F(ScreenTest, ThePaintedPictureIsOpaqueWhateverTheServerSendsInThePaddingByte) {
    startSession();
    // A solid colour comes as a fill, whose padding byte is zero.
    ASSERT_EQ(runOnDisplay({"xsetroot", "-solid", "#3366cc"}), 0);
    const QRgb blue = qRgb(0x33, 0x66, 0xcc);
    const QPoint corner(8, kHeight - 8);
    ASSERT_TRUE(waitUntil([&] { return near(view->grab().toImage().pixel(corner), blue); }));
    for (const float factor : {1.0f, 0.5f, 2.0f}) {
        SCOPED_TRACE(factor);
        view->scale(factor);
        const QImage shown = paintedOnAlpha(*view);
        int seeThrough = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                seeThrough += qAlpha(shown.pixel(x, y)) != 255 ? 1 : 0;
            }
        }
        EXPECT_EQ(seeThrough, 0);
        EXPECT_TRUE(near(shown.pixel(int(corner.x() * factor), int(corner.y() * factor)), blue));
    }
}

// Pixels whose padding byte is not opaque.
int seeThroughPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            count += (row[x] >> 24) != 0xFF ? 1 : 0;
        }
    }
    return count;
}

// While the view shows the picture scaled down, what arrives is painted opaque by the scaler; a
// capture, or the view at actual size or zoomed in, then uses the pixels as they are.
TEST_F(ScreenTest, WhatArrivesWhileZoomedOutIsOpaqueToEveryOtherReader) {
    startSession();
    struct Case {
        const char* reader;
        float factor;  // the view's zoom for the paint; 0 for a capture
        const char* colour;
    };
    for (const Case& c : {Case{"capture", 0.0f, "#3366cc"}, Case{"actual size", 1.0f, "#cc6633"},
                          Case{"zoomed in", 2.0f, "#33cc66"}}) {
        SCOPED_TRACE(c.reader);
        view->scale(0.5f);
        view->grab();
        // A solid colour comes as a fill, whose padding byte is zero.
        ASSERT_EQ(runOnDisplay({"xsetroot", "-solid", c.colour}), 0);
        const QRgb colour = QColor(QString::fromLatin1(c.colour)).rgb();
        const QPoint corner(8, kHeight - 8);
        const QPoint scaled(corner / 2);
        ASSERT_TRUE(waitUntil([&] { return near(view->grab().toImage().pixel(scaled), colour); }));
        QImage shown;
        if (c.factor == 0.0f) {
            shown = view->captureFullImage();
            EXPECT_TRUE(near(shown.pixel(corner), colour));
        } else {
            view->scale(c.factor);
            shown = paintedOnAlpha(*view).convertToFormat(QImage::Format_ARGB32);
            EXPECT_TRUE(near(shown.pixel(corner * c.factor), colour));
        }
        EXPECT_EQ(seeThroughPixels(shown), 0);
    }
}

TEST_F(ScreenTest, ZoomedOutTheOldPictureStaysUntilTheViewTakesUpTheNewSize) {
    startSession();
    ASSERT_EQ(runOnDisplay({"xsetroot", "-solid", "#3366cc"}), 0);
    const QRgb blue = qRgb(0x33, 0x66, 0xcc);
    view->scale(0.5f);
    const QPoint corner(4, kHeight / 2 - 4);
    ASSERT_TRUE(waitUntil([&] { return near(view->grab().toImage().pixel(corner), blue); }));
    const QImage before = paintedOnAlpha(*view);

    // The picture takes the new size on the framework's thread; the view hears of it through its
    // queue, which nothing runs until the repaint below has been made.
    ASSERT_EQ(runOnDisplay({"xrandr", "-s", "800x600"}), 0);
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (session().frameBuffer().size() != QSize(800, 600) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(session().frameBuffer().size(), QSize(800, 600));
    ASSERT_EQ(view->size(), QSize(kWidth / 2, kHeight / 2));
    const QImage between = paintedOnAlpha(*view, before);
    EXPECT_EQ(between.pixel(corner), before.pixel(corner));
    EXPECT_TRUE(between == before);

    // Then the view takes up the new size and shows the new picture.
    ASSERT_TRUE(waitUntil([&] { return view->size() == QSize(400, 300); }));
    EXPECT_TRUE(waitUntil([&] { return near(view->grab().toImage().pixel(4, 296), blue); }));
}

TEST_F(ScreenTest, ScaleSizesTheViewAndIgnoresNonsense) {
    startSession();
    view->scale(0.5f);
    EXPECT_EQ(view->size(), QSize(kWidth / 2, kHeight / 2));
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        view->scale(bad);
        EXPECT_EQ(view->scaleFactor(), 0.5f);
    }
    view->scale(1.0f);
    EXPECT_EQ(view->size(), QSize(kWidth, kHeight));
}

TEST_F(ScreenTest, FullUpdateRequestIsAnswered) {
    startSession();
    const auto before = session().statistics().updates;
    view->sendFbUpdateRequest();
    EXPECT_TRUE(waitUntil([&] { return session().statistics().updates > before; }));
}

// A root window tiled with one-pixel black lines on white, every 16 pixels across and down.
constexpr char kLineTile[] =
    "#define lines_width 16\n#define lines_height 16\n"
    "static unsigned char lines_bits[] = {\n0xff, 0xff"
    ", 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00"
    ", 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00"
    ", 0x01, 0x00};\n";

TEST_F(ScreenTest, PictureFittedSmallerKeepsEveryOnePixelLine) {
    startSession();
    QTemporaryDir folder;
    const QString tile = folder.filePath(QStringLiteral("lines.xbm"));
    {
        std::ofstream out(tile.toStdString());
        out << kLineTile;
    }
    ASSERT_EQ(
        runOnDisplay({"xsetroot", "-fg", "black", "-bg", "white", "-bitmap", tile.toStdString()}),
        0);
    // The root window shows in the bottom-left corner, beside the terminal and the clock; the
    // row and the column looked along lie between lines.
    const QRect root(0, 640, 560, kHeight - 640);
    const int row = kHeight - 8;
    const int column = 8;
    const auto dark = [](QRgb c) { return qGray(c) < 64; };
    ASSERT_TRUE(waitUntil([&] {
        const QImage image = view->captureFullImage();
        return !image.isNull() && dark(image.pixel(root.right() - 15, row)) &&
               !dark(image.pixel(column, row)) && dark(image.pixel(column, kHeight - 16));
    }));
    const QImage full = view->captureFullImage();
    std::vector<int> lineColumns;
    std::vector<int> lineRows;
    for (int x = root.left(); x <= root.right(); ++x) {
        if (dark(full.pixel(x, row))) {
            lineColumns.push_back(x);
        }
    }
    for (int y = root.top(); y <= root.bottom(); ++y) {
        if (dark(full.pixel(column, y))) {
            lineRows.push_back(y);
        }
    }
    ASSERT_EQ(lineColumns.size(), std::size_t(root.width() / 16));
    ASSERT_EQ(lineRows.size(), std::size_t(root.height() / 16));

    // A line is visible when a pixel of the view over it is clearly darker than the white.
    const auto visible = [](const QImage& shown, int from, int to, bool across, int at) {
        for (int i = from; i <= to; ++i) {
            if (qGray(across ? shown.pixel(i, at) : shown.pixel(at, i)) < 200) {
                return true;
            }
        }
        return false;
    };
    const auto first = [](int source, float factor) { return int(std::floor(source * factor)); };
    const auto last = [](int source, float factor) {
        return int(std::ceil((source + 1) * factor)) - 1;
    };
    for (const float factor : {0.66f, 0.89f}) {
        SCOPED_TRACE(factor);
        view->scale(factor);
        const QImage shown = view->grab().toImage();
        shown.save(QStringLiteral("remote-screen-lines-%1.png").arg(int(factor * 100)));
        const int shownRow = first(row, factor);
        const int shownColumn = first(column, factor);
        for (const int x : lineColumns) {
            EXPECT_TRUE(visible(shown, first(x, factor), last(x, factor), true, shownRow))
                << "column " << x;
        }
        for (const int y : lineRows) {
            EXPECT_TRUE(visible(shown, first(y, factor), last(y, factor), false, shownColumn))
                << "row " << y;
        }
        // Between the lines the white stays white.
        EXPECT_GT(qGray(shown.pixel(shownColumn, shownRow)), 200);
    }
}

}  // namespace
}  // namespace velkor::test
