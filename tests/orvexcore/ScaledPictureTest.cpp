#include "orvexcore/ScaledPicture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace velkor::test {
namespace {

using orvexcore::ScaledPicture;

QImage noise(QSize size, std::uint32_t seed) {
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            row[x] = 0xFF000000u | (random() & 0xFFFFFFu);
        }
    }
    return image;
}

QImage scaledWhole(const QImage& source, float factor) {
    ScaledPicture picture;
    picture.setGeometry(source.size(), factor);
    QImage whole(picture.size(), QImage::Format_RGB32);
    picture.scale(source, whole.rect(), whole);
    return whole;
}

TEST(ScaledPictureTest, FlatColourKeepsItsLevelAtEveryFactorAndSize) {
    struct Case {
        QSize size;
        float factor;
    };
    // Down to a whole picture in one pixel, where each pixel reads hundreds of source pixels.
    for (const Case& c :
         {Case{QSize(1921, 1079), 0.17f}, Case{QSize(1921, 1079), 0.5f},
          Case{QSize(1921, 1079), 0.66f}, Case{QSize(1921, 1079), 0.89f},
          Case{QSize(1921, 1079), 0.999f}, Case{QSize(1921, 1079), 0.01f},
          Case{QSize(136, 509), 0.001f}, Case{QSize(1, 3), 0.5f}, Case{QSize(2, 2), 0.3f}}) {
        for (const QRgb colour : {qRgb(1, 128, 255), qRgb(255, 255, 255)}) {
            const float factor = c.factor;
            SCOPED_TRACE(::testing::Message() << c.size.width() << "x" << c.size.height() << " "
                                              << factor << " " << std::hex << colour);
            QImage flat(c.size, QImage::Format_RGB32);
            flat.fill(colour);
            const QImage scaled = scaledWhole(flat, factor);
            EXPECT_EQ(scaled.size(), ScaledPicture::scaledSize(flat.size(), factor));
            for (const QPoint at : {QPoint(0, 0), QPoint(scaled.width() - 1, scaled.height() - 1),
                                    QPoint(scaled.width() / 2, scaled.height() / 3)}) {
                EXPECT_EQ(scaled.pixel(at), colour) << at.x() << "," << at.y();
            }
        }
    }
}

TEST(ScaledPictureTest, ScalingOrPaintingAPartGivesThePixelsOfTheWhole) {
    struct Case {
        float factor;
        QRect target;
    };
    const QSize size(640, 360);
    const QImage source = noise(size, 1);
    // Parts of one pixel, at the edges, of more rows than one band and of a ragged last band,
    // and reaching beyond the picture; a part one pixel wide is summed a pixel at a time, the
    // whole several pixels at once.
    for (const Case& c : {Case{0.66f, QRect(0, 0, 1, 1)}, Case{0.66f, QRect(101, 57, 33, 9)},
                          Case{0.89f, QRect(568, 319, 1, 1)}, Case{0.89f, QRect(300, 0, 1, 320)},
                          Case{0.3f, QRect(17, 23, 150, 85)}, Case{0.5f, QRect(-5, -5, 400, 400)},
                          Case{0.5f, QRect(3, 33, 317, 97)}, Case{0.992f, QRect(7, 3, 1, 300)},
                          Case{0.992f, QRect(5, 2, 613, 40)}, Case{0.1f, QRect(5, 3, 50, 30)},
                          Case{0.04f, QRect(24, 13, 1, 1)}}) {
        SCOPED_TRACE(::testing::Message() << c.factor << " " << c.target.x() << "," << c.target.y()
                                          << " " << c.target.width() << "x" << c.target.height());
        const QImage whole = scaledWhole(source, c.factor);
        const QRect inside = c.target.intersected(whole.rect());
        ScaledPicture picture;
        picture.setGeometry(size, c.factor);

        QImage part(inside.size(), QImage::Format_RGB32);
        picture.scale(source, inside, part);
        EXPECT_EQ(part, whole.copy(inside));

        // Painted where it belongs, and nowhere else: straight into an image, unmoved or moved
        // (as a widget is within its window's backing store), of either format a backing store
        // has; or through a band where the painter clips (here to all but a pixel's column).
        struct Painter {
            QPoint origin;
            QImage::Format format;
            bool clipped;
        };
        for (const Painter& p : {Painter{QPoint(0, 0), QImage::Format_RGB32, false},
                                 Painter{QPoint(7, 5), QImage::Format_ARGB32_Premultiplied, false},
                                 Painter{QPoint(3, 2), QImage::Format_RGB32, true}}) {
            SCOPED_TRACE(::testing::Message() << p.origin.x() << "," << p.origin.y() << " "
                                              << p.format << (p.clipped ? " clipped" : ""));
            const QRect area(p.origin, whole.size());
            const QRect clip(p.origin + QPoint(inside.left() + 1, 0), whole.size());
            QImage canvas(whole.size() + QSize(11, 9), p.format);
            canvas.fill(Qt::magenta);
            QImage expected = canvas;
            {
                QPainter painter(&canvas);
                painter.translate(p.origin);
                if (p.clipped) {
                    painter.setClipRect(clip.translated(-p.origin));
                }
                picture.paint(painter, source, c.target);
            }
            {
                QPainter painter(&expected);
                if (p.clipped) {
                    painter.setClipRect(clip);
                }
                painter.drawImage(inside.topLeft() + area.topLeft(), whole, inside);
            }
            EXPECT_EQ(canvas, expected);
        }
    }
}

TEST(ScaledPictureTest, AChangeOfTheSourceChangesOnlyTheTargetItNames) {
    struct Case {
        float factor;
        QRect changed;
    };
    const QSize size(640, 360);
    for (const Case& c : {Case{0.66f, QRect(0, 0, 1, 1)}, Case{0.66f, QRect(101, 57, 33, 9)},
                          Case{0.89f, QRect(639, 359, 1, 1)}, Case{0.89f, QRect(300, 0, 1, 360)},
                          Case{0.3f, QRect(17, 23, 200, 100)}, Case{0.5f, QRect(-5, -5, 20, 20)},
                          Case{0.04f, QRect(620, 340, 30, 30)}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.factor << " " << c.changed.x() << "," << c.changed.y() << " "
                     << c.changed.width() << "x" << c.changed.height());
        QImage source = noise(size, 1);
        const QImage before = scaledWhole(source, c.factor);
        const QImage changes = noise(size, 2);
        const QRect inside = c.changed.intersected(source.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                source.setPixel(x, y, changes.pixel(x, y));
            }
        }
        const QImage after = scaledWhole(source, c.factor);
        ScaledPicture picture;
        picture.setGeometry(size, c.factor);
        const QRect named = picture.targetOf(c.changed);
        int changedPixels = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (after.pixel(x, y) != before.pixel(x, y)) {
                    ++changedPixels;
                    EXPECT_TRUE(named.contains(x, y)) << x << "," << y;
                }
            }
        }
        EXPECT_GT(changedPixels, 0);
    }
    ScaledPicture picture;
    picture.setGeometry(size, 0.5f);
    EXPECT_TRUE(picture.targetOf(QRect(700, 0, 10, 10)).isEmpty());
}

// The exact average of the area of source that target pixel (tx, ty) covers, channel by channel.
QRgb areaAverage(const QImage& source, QSize target, int tx, int ty) {
    const double sx = double(source.width()) / target.width();
    const double sy = double(source.height()) / target.height();
    double sums[3] = {};
    for (int y = int(ty * sy); y < source.height() && y < (ty + 1) * sy; ++y) {
        const double wy = std::min<double>(y + 1, (ty + 1) * sy) - std::max<double>(y, ty * sy);
        for (int x = int(tx * sx); x < source.width() && x < (tx + 1) * sx; ++x) {
            const double wx = std::min<double>(x + 1, (tx + 1) * sx) - std::max<double>(x, tx * sx);
            const QRgb pixel = source.pixel(x, y);
            sums[0] += wx * wy * qRed(pixel);
            sums[1] += wx * wy * qGreen(pixel);
            sums[2] += wx * wy * qBlue(pixel);
        }
    }
    const double area = sx * sy;
    return qRgb(int(std::lround(sums[0] / area)), int(std::lround(sums[1] / area)),
                int(std::lround(sums[2] / area)));
}

TEST(ScaledPictureTest, EveryPixelIsTheAverageOfTheAreaItCovers) {
    struct Case {
        float factor;
        int worst;  // levels from the exact average
    };
    // Widths that leave every kind of remainder to the loops that take several pixels at once,
    // and a source one pixel wide; from factors where a pixel reads up to a hundred source pixels
    // a side (within rounding of the exact average), through 0.3 (more than three), to near 1 (a
    // screen as wide as the view but for a scroll bar), where the slivers of a third source pixel
    // are given to a neighbour and weights in 1/256 with two roundings leave a few levels.
    for (const QSize size : {QSize(97, 61), QSize(130, 45), QSize(1920, 40), QSize(1, 509)}) {
        for (const Case& c :
             {Case{0.01f, 1}, Case{0.04f, 1}, Case{0.1f, 1}, Case{0.3f, 1}, Case{0.5f, 3},
              Case{0.66f, 3}, Case{0.89f, 3}, Case{0.97f, 3}, Case{0.992f, 3}}) {
            SCOPED_TRACE(::testing::Message()
                         << size.width() << "x" << size.height() << " " << c.factor);
            const QImage source = noise(size, 3);
            const QImage scaled = scaledWhole(source, c.factor);
            int worst = 0;
            for (int ty = 0; ty < scaled.height(); ++ty) {
                for (int tx = 0; tx < scaled.width(); ++tx) {
                    const QRgb expected = areaAverage(source, scaled.size(), tx, ty);
                    const QRgb got = scaled.pixel(tx, ty);
                    EXPECT_EQ(qAlpha(got), 255);
                    worst = std::max({worst, std::abs(qRed(got) - qRed(expected)),
                                      std::abs(qGreen(got) - qGreen(expected)),
                                      std::abs(qBlue(got) - qBlue(expected))});
                }
            }
            EXPECT_LE(worst, c.worst);
        }
    }
}

}  // namespace
}  // namespace velkor::test
