// demo_lpf: writes the bundled LPF demo, a sunset over the sea: the sun
// sinks, its reflection shimmers, the sky darkens and the stars come out.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/lpf_writer.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kHorizon = 130;
constexpr int kFrames = 120;

// Palette ranges: 0-63 sky (evening to night), 64-127 sea (near to deep),
// 128-191 sun (glow to white), 255 stars.
struct Key {
    int index;
    int r, g, b;
};

void Ramp(std::array<uint8_t, 768>& palette, std::initializer_list<Key> keys) {
    const Key* k = keys.begin();
    for (; k + 1 < keys.end(); k++) {
        for (int i = k->index; i <= k[1].index; i++) {
            double t = double(i - k->index) / (k[1].index - k->index);
            palette[3 * i] = uint8_t(k->r + (k[1].r - k->r) * t);
            palette[3 * i + 1] = uint8_t(k->g + (k[1].g - k->g) * t);
            palette[3 * i + 2] = uint8_t(k->b + (k[1].b - k->b) * t);
        }
    }
}

std::array<uint8_t, 768> SunsetPalette() {
    std::array<uint8_t, 768> palette{};
    Ramp(palette, {{0, 255, 206, 120}, {18, 246, 120, 62}, {36, 150, 56, 110}, {63, 8, 10, 40}});
    Ramp(palette, {{64, 70, 64, 124}, {127, 4, 10, 42}});
    Ramp(palette, {{128, 232, 84, 24}, {160, 255, 190, 70}, {191, 255, 255, 232}});
    Ramp(palette, {{192, 40, 40, 60}, {254, 200, 200, 220}});
    palette[3 * 255] = palette[3 * 255 + 1] = palette[3 * 255 + 2] = 255;
    return palette;
}

// A 4 x 4 ordered dither threshold, so that the gradients show no bands.
double Dither(int x, int y) {
    static const int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (matrix[y & 3][x & 3] + 0.5) / 16.0;
}

std::vector<uint8_t> Frame(int f) {
    std::vector<uint8_t> picture(kWidth * kHeight);
    double sunY = 46 + f * 0.85;
    double sunR = 22;
    double night = f / double(kFrames - 1); // 0 at the start, 1 at the end
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            uint8_t& pixel = picture[y * kWidth + x];
            if (y < kHorizon) {
                double dx = x - 160.0, dy = y - sunY;
                double d = std::sqrt(dx * dx + dy * dy);
                if (d < sunR) {
                    pixel = uint8_t(191 - std::min(63.0, d / sunR * 40 + Dither(x, y) * 2));
                    continue;
                }
                // Higher and later is darker; the glow near the sun is lighter.
                double shade = (kHorizon - y) * 0.28 + night * 46 - 14 * std::exp(-d / 60.0);
                int index = int(std::clamp(shade + Dither(x, y), 0.0, 63.0));
                pixel = uint8_t(index);
                // Stars where the sky has become dark enough.
                unsigned h = unsigned(x * 7919 + y * 104729) % 997;
                if (index > 52 && h < 3 && y < 90) pixel = 255;
            } else {
                double depth = double(y - kHorizon) / (kHeight - kHorizon);
                double shade = 64 + depth * 50 + night * 12;
                pixel = uint8_t(std::clamp(shade + Dither(x, y), 64.0, 127.0));
                // The sun's reflection: a shimmering column that narrows with
                // the sun's height above the horizon and wavers with the waves.
                double above = kHorizon - sunY + sunR;
                if (above > 0) {
                    double wave = std::sin(y * 0.9 + f * 0.6) * (3 + depth * 10);
                    double half = sunR * (0.4 + depth * 0.9) * std::min(1.0, above / (2 * sunR));
                    if (std::fabs(x - 160 - wave) < half && ((y + f / 2) % 3 != 0)) {
                        double glow = 1 - std::fabs(x - 160 - wave) / half;
                        pixel = uint8_t(128 + std::clamp(glow * 50 * (1 - depth * 0.6), 0.0, 63.0));
                    }
                }
            }
        }
    }
    return picture;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_lpf OUT.anm\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < kFrames; f++)
        frames.push_back(Frame(f));
    LpfFramesOptions options;
    options.palette = SunsetPalette();
    options.loopBack = true;
    LpfAnimation anim = LpfAnimationFromFrames(frames, options);
    if (!LpfSaveFile(argv[1], LpfBuildFile(anim))) {
        std::fprintf(stderr, "demo_lpf: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
