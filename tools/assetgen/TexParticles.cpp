// Particle sprites: smoke puffs, a flickering flame and the explosion's
// growing, fading fireball, one 32-pixel cell a frame.
#include "TexFamilies.h"

Image texParticle(const CatEntry& e) {
    const std::string& n = e.name();
    int cs = 32, cols, rows;
    texGrid(e, cols, rows);
    Image img = imgNew(cs * cols, cs * rows, 4);
    for (int k = 0; k < e.cells; k++) {
        // Runs from 0 on the first cell to 1 on the last. A lone cell stays at 0, which also
        // avoids dividing by zero.
        float t = e.cells > 1 ? float(k) / float(e.cells - 1) : 0;
        int x0 = (k % cols) * cs, y0 = (k / cols) * cs;
        for (int y = 0; y < cs; y++)
            for (int x = 0; x < cs; x++) {
                float dx = (float(x) + 0.5f) / cs - 0.5f, dy = (float(y) + 0.5f) / cs - 0.5f;
                float r = std::sqrt(dx * dx + dy * dy) * 2;
                // One noise value serves a 4 x 4 pixel block, and adding k to the seed changes the
                // pattern from cell to cell. It shifts the edge by at most 0.075 either way.
                float wob = 0.15f * (rnd(x / 4, y / 4, fnv(n) + uint32_t(k)) - 0.5f);
                Rgba c{0, 0, 0, 0};
                if (n == "smoke") {
                    float a = std::clamp(1 - (r + wob) / 0.9f, 0.0f, 1.0f);
                    c = Rgba{150, 150, 150, uint8_t(a * 200)};
                } else if (n == "flame1") {
                    // A flame licking upward, flickering from cell to cell.
                    float fy = dy + 0.15f, fx = dx * (1.4f + 0.5f * std::sin(float(k)));
                    // Distances below the flame's centre count double and those above it do not,
                    // so the flame reaches twice as far up as down.
                    float d = std::sqrt(fx * fx * 4 + (fy > 0 ? fy * fy * 4 : fy * fy)) + wob;
                    float a = std::clamp(1 - d / 0.8f, 0.0f, 1.0f);
                    c = Rgba{255, uint8_t(120 + 120 * a), uint8_t(40 * a), uint8_t(a * 255)};
                } else {
                    // The radius grows from 0.3 to 1 while the opacity falls to 0.3 of its start,
                    // so the last cell is the widest and faintest.
                    float rr = 0.3f + 0.7f * t, a = std::clamp(1 - (r + wob) / rr, 0.0f, 1.0f) * (1 - 0.7f * t);
                    c = Rgba{255, uint8_t(200 * (1 - t) + 40), uint8_t(60 * (1 - t)), uint8_t(a * 255)};
                }
                uint8_t* q = &img.px[(size_t(y0 + y) * img.width + x0 + x) * 4];
                q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
            }
    }
    return img;
}
