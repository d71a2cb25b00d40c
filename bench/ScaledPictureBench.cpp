// The view's cost of one full-screen update of a 1920 x 1080 remote screen fitted smaller: the
// area-averaged scaling and paint the view does, beside the nearest-pixel paint straight from the
// remote picture that it replaces.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <thread>

#include "orvexcore/ScaledPicture.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

QImage remoteScreen() {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            row[x] = 0xFF000000u | (std::uint32_t(x * 7) & 0xFF) << 16 |
                     (std::uint32_t(y * 3) & 0xFF) << 8 | (std::uint32_t(x + y) & 0xFF);
        }
    }
    return image;
}

float factorOf(const benchmark::State& state) {
    return float(state.range(0)) / 100.0f;
}

void BM_FullScreenUpdateAreaAveraged(benchmark::State& state) {
    const QImage screen = remoteScreen();
    const float factor = factorOf(state);
    orvexcore::ScaledPicture picture;
    picture.setGeometry(screen.size(), factor);
    QImage window(picture.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&window);
        picture.paint(painter, screen, window.rect());
    }
}

void BM_FullScreenUpdateNearestPixel(benchmark::State& state) {
    const QImage screen = remoteScreen();
    const float factor = factorOf(state);
    const QSize size = orvexcore::ScaledPicture::scaledSize(screen.size(), factor);
    QImage window(size, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&window);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(size)), screen, QRectF(screen.rect()));
    }
}

// The same as it happens in the viewer: before each update the decoder's thread (another core)
// writes the whole remote picture, and the display server reads the whole window, so neither is
// in this core's cache when the view paints. Beside it, the copy of the picture at actual size.
template <bool kScaled>
void BM_FullScreenUpdateFreshlyDecoded(benchmark::State& state) {
    QImage screen = remoteScreen();
    const float factor = kScaled ? factorOf(state) : 1.0f;
    orvexcore::ScaledPicture picture;
    picture.setGeometry(screen.size(), factor);
    QImage window(kScaled ? picture.size() : screen.size(), QImage::Format_RGB32);
    window.fill(Qt::black);
    std::uint32_t frame = 0;
    std::uint64_t seen = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::thread([&] {
            for (int y = 0; y < kHeight; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(screen.scanLine(y));
                for (int x = 0; x < kWidth; ++x) {
                    row[x] += frame;
                }
            }
            for (int y = 0; y < window.height(); ++y) {
                for (int x = 0; x < window.bytesPerLine(); x += 64) {
                    seen += window.constScanLine(y)[x];
                }
            }
        }).join();
        ++frame;
        state.ResumeTiming();
        QPainter painter(&window);
        if (kScaled) {
            picture.paint(painter, screen, window.rect());
        } else {
            painter.drawImage(0, 0, screen);
        }
    }
    benchmark::DoNotOptimize(seen);
}

BENCHMARK_TEMPLATE(BM_FullScreenUpdateFreshlyDecoded, true)
    ->Arg(66)
    ->Arg(94)
    ->Arg(97)
    ->Arg(99)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_FullScreenUpdateFreshlyDecoded, false)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FullScreenUpdateAreaAveraged)
    ->Arg(5)
    ->Arg(40)
    ->Arg(66)
    ->Arg(89)
    ->Arg(99)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenUpdateNearestPixel)
    ->Arg(66)
    ->Arg(89)
    ->Arg(99)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
