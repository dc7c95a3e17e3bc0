/*
 * Synthesises the sound effects from fixed recipes and writes them as WAV files. A recipe makes a
 * Buf, and the kit functions add tones and filtered noise to it at given times; a sound meant to
 * loop is closed by loopify() after its last layer. genSounds() walks the catalogue, sndSynth()
 * finds the recipe by name and scales its result, and sndWav() packs the samples. The volume tag
 * never touches the samples and travels in the file name. Noise starts from constant seeds, so
 * changing a seed or the order of draws changes the sound.
 */
#include "Sounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double SR = sndRate;

// ---- [SECTION] synthesis kit ----

// A buffer being mixed; times in seconds.
struct Buf {
    std::vector<float> s;
    explicit Buf(double seconds) : s((size_t)(seconds * SR), 0.0f) {}
    // Turns a time into a sample index clamped to 0 .. s.size(). The kit takes both ends of its
    // loops from here, so a layer that starts before 0 or runs past the end is cut off instead of
    // writing outside the buffer.
    size_t at(double t) const { return std::min(s.size(), (size_t)std::max(0.0, t * SR)); }
};

// The generator's own noise: the same bytes on every machine.
struct Noise {
    uint32_t state;
    // A linear congruential step that relies on uint32_t wrapping at 2^32. The upper 24 bits, 0 ..
    // 16777215, are divided by 2^23 and shifted down by 1, which gives -1 up to but not including
    // 1, exact in a float. Each call advances the state, so the number and order of draws are part
    // of the sound.
    float next() {
        state = state * 1664525u + 1013904223u;
        return (float)((state >> 8) / 8388608.0 - 1.0);
    }
};

enum class Wave { Sine, Square, Saw, Triangle };

// The phase counts cycles, not radians, and only its fraction matters, so callers may let it grow.
// Sine starts at 0, but saw and triangle start at -1: the triangle passes 0 at p = 0.25 and
// reaches 1 at p = 0.5.
double wave(Wave w, double phase) {
    double p = phase - std::floor(phase);
    switch (w) {
    case Wave::Sine: return std::sin(2 * PI * p);
    case Wave::Square: return p < 0.5 ? 1.0 : -1.0;
    case Wave::Saw: return 2 * p - 1;
    case Wave::Triangle: return p < 0.5 ? 4 * p - 1 : 3 - 4 * p;
    }
    // Reached only with a value outside the four enumerators; it gives every path a return value.
    return 0;
}

// Attack-decay envelope: linear rise over a, exponential fall with time constant d.
double env(double t, double a, double d) {
    // With a = 0 this test fails for t = 0 already, so there is no division by zero. Both branches
    // meet at 1 when t = a.
    if (t < a) return t / a;
    // One time constant after the peak the level is down to about 0.37. The 1e9 that many callers
    // pass keeps the level practically flat, leaving the end to the release ramp.
    return std::exp(-(t - a) / d);
}

// A tone from t0 lasting dur, gliding from f0 to f1, with an attack/decay envelope.
void tone(Buf& b, double t0, double dur, double f0, double f1, double amp, Wave w, double a = 0.005, double d = 1e9) {
    size_t i0 = b.at(t0), i1 = b.at(t0 + dur);
    double phase = 0;
    for (size_t i = i0; i < i1; i++) {
        double t = (i - i0) / SR, k = t / dur;
        double f = f0 + (f1 - f0) * k;
        // The phase is summed sample by sample because the pitch glides. Computing f * t instead
        // would bend the glide twice as far: from 1300 to 900 Hz the pitch would arrive at 500 Hz.
        phase += f / SR;
        // Stays at 1 until the last 4 ms, about 88 samples, then falls to 0. It is measured from
        // dur, so a tone cut off by the end of the buffer does not get its ramp.
        double release = std::min(1.0, (dur - t) / 0.004); // no click at the end
        b.s[i] += (float)(amp * env(t, a, d) * release * wave(w, phase));
    }
}

// Bell: inharmonic partials decaying at different rates.
void bell(Buf& b, double t0, double f, double amp, double decay) {
    static const double ratio[] = {1.0, 2.0, 2.76, 4.07, 5.4};
    static const double gain[] = {1.0, 0.6, 0.45, 0.25, 0.18};
    // Each partial lasts four time constants of the fundamental, which has then dropped to about 2
    // percent. Higher partials die sooner: the last one has decay / 3.8. A bell therefore needs 4
    // * decay seconds of buffer to ring out.
    for (int k = 0; k < 5; k++) tone(b, t0, decay * 4, f * ratio[k], f * ratio[k], amp * gain[k], Wave::Sine, 0.002, decay / (1 + k * 0.7));
}

// Noise burst through a one-pole low-pass (cut 0 .. 1, higher is brighter).
void noise(Buf& b, double t0, double dur, double amp, double cut, double a, double d, uint32_t seed) {
    // Each burst owns its generator, so adding or removing one burst leaves the noise of the
    // others as it was. Two bursts with the same seed get the same draws.
    Noise n{seed};
    size_t i0 = b.at(t0), i1 = b.at(t0 + dur);
    double lp = 0;
    for (size_t i = i0; i < i1; i++) {
        double t = (i - i0) / SR;
        // Moves lp by the fraction cut towards the new draw. A cut of 1 passes the noise
        // unchanged, while 0.05 follows it slowly, which makes the burst duller and also quieter;
        // amp has to make up for that.
        lp += cut * (n.next() - lp);
        double release = std::min(1.0, (dur - t) / 0.004);
        b.s[i] += (float)(amp * env(t, a, d) * release * lp);
    }
}

// Band-pass filtered noise (a resonant two-pole), centre gliding f0 to f1.
void band(Buf& b, double t0, double dur, double f0, double f1, double q, double amp, double a, double d, uint32_t seed) {
    Noise n{seed};
    size_t i0 = b.at(t0), i1 = b.at(t0 + dur);
    double y1 = 0, y2 = 0;
    for (size_t i = i0; i < i1; i++) {
        double t = (i - i0) / SR, f = f0 + (f1 - f0) * t / dur;
        // The poles sit at radius r and at the angle of frequency f. A higher q moves r towards 1
        // and narrows the band: f = 900 with q = 1.5 gives r of about 0.915. The filter is stable
        // only while r stays between -1 and 1, so a high f with a very small q must be avoided.
        double r = 1 - PI * f / SR / q, c = 2 * r * std::cos(2 * PI * f / SR);
        double y = (1 - r) * n.next() + c * y1 - r * r * y2;
        // The older output has to be saved first; the other way round both would hold the newest
        // sample.
        y2 = y1, y1 = y;
        double release = std::min(1.0, (dur - t) / 0.004);
        b.s[i] += (float)(amp * env(t, a, d) * release * y * 4);
    }
}

// Makes the buffer loop seamlessly: its last `fade` seconds are blended into the start.
void loopify(Buf& b, double fade) {
    // n is the length that remains. The buffer must be longer than the fade: with a fade as long
    // as the buffer, n is 0 and the sound ends up empty.
    size_t f = b.at(fade), n = b.s.size() - f;
    for (size_t i = 0; i < f; i++) {
        double k = (double)i / f;
        // At i = 0 the weight k is 0, so the first sample becomes the old sample n, the one that
        // used to follow n - 1. Since n - 1 is now the last sample, the jump back to the start
        // continues the wave without a step.
        b.s[i] = (float)(b.s[i] * k + b.s[n + i] * (1 - k));
    }
    b.s.resize(n);
}

// Scales the buffer to the given peak.
void normalise(Buf& b, double peak) {
    float m = 0;
    for (float v : b.s) m = std::max(m, std::fabs(v));
    // A silent buffer is left alone instead of being divided by zero. Louder and quieter buffers
    // are both brought to the peak, so the amplitudes in a recipe matter only relative to each
    // other.
    if (m > 0)
        for (float& v : b.s) v = (float)(v * peak / m);
}

// Engine drone: pulses at the firing rate with a rumble.
Buf engine(double seconds, double rate, double bright, uint32_t seed, double rumble) {
    // The extra 0.1 s is what loopify() takes off again. The engines of the table fire a multiple
    // of four times per loop, such as 28 times in 1 s, so the four-beat accent below also meets
    // itself at the seam.
    Buf b(seconds + 0.1);
    Noise n{seed};
    double lp = 0, phase = 0;
    for (size_t i = 0; i < b.s.size(); i++) {
        phase += rate / SR;
        double p = phase - std::floor(phase);
        // Each firing jumps to 1 and decays to about 0.002 before the next. The sine has a period
        // of four firings, which lifts and lowers them by up to 30 percent.
        double pulse = std::exp(-p * 6) * (1 + 0.3 * std::sin(2 * PI * phase / 4)); // one cylinder of four a bit stronger
        lp += bright * (n.next() - lp);
        b.s[i] = (float)(pulse * (0.6 * wave(Wave::Saw, phase * 0.5) + rumble * lp));
    }
    loopify(b, 0.1);
    return b;
}

// Electric motor: a hum with its harmonics and a whine.
Buf motor(double seconds, double hum, double whine, uint32_t seed) {
    // The tones' 5 ms attack lies at the start and their 4 ms release at the end of the buffer,
    // where the blend in loopify() gives them little weight, so the loop has no dip. Whole-number
    // frequencies also complete whole cycles in the 1 s loops of the table.
    Buf b(seconds + 0.1);
    tone(b, 0, seconds + 0.1, hum, hum, 0.5, Wave::Sine);
    tone(b, 0, seconds + 0.1, hum * 2, hum * 2, 0.25, Wave::Sine);
    tone(b, 0, seconds + 0.1, hum * 3, hum * 3, 0.12, Wave::Triangle);
    tone(b, 0, seconds + 0.1, whine, whine, 0.08, Wave::Sine);
    noise(b, 0, seconds + 0.1, 0.05, 0.3, 0.01, 1e9, seed);
    loopify(b, 0.1);
    return b;
}

// Notes of a melody: semitones above a base frequency.
double note(double base, int semitones) { return base * std::pow(2.0, semitones / 12.0); }

// Plays one note per step from t0. A note rings for 1.6 steps, so it overlaps the next one, and a
// quieter sine an octave higher brightens it. Notes past the end of the buffer are cut off.
void melody(Buf& b, double t0, double base, std::initializer_list<int> notes, double step, double amp, Wave w) {
    double t = t0;
    for (int n : notes) {
        // Values of -100 and below are rests, written -200 in the table. The time still advances,
        // so a rest keeps its place in the rhythm.
        if (n > -100) {
            tone(b, t, step * 1.6, note(base, n), note(base, n), amp, w, 0.005, step * 0.8);
            tone(b, t, step * 1.6, note(base, n) * 2, note(base, n) * 2, amp * 0.25, Wave::Sine, 0.005, step * 0.5);
        }
        t += step;
    }
}

// ---- [SECTION] recipes ----

Buf sClick(double f, double len, uint32_t seed) {
    Buf b(len);
    tone(b, 0, len, f, f * 0.6, 0.6, Wave::Sine, 0.0005, len / 4);
    noise(b, 0, 0.008, 0.5, 0.7, 0.0003, 0.002, seed);
    return b;
}

// Three layers: a long dull body, a brighter crack of 0.3 s with its own seed, and a thump falling
// from 70 to 30 Hz. depth scales the cut of the body's filter, so a larger value makes the body
// brighter.
Buf sExplosion(double len, double depth, uint32_t seed) {
    Buf b(len);
    noise(b, 0, len, 1.0, 0.08 * depth, 0.002, len / 4, seed);
    noise(b, 0, 0.3, 0.6, 0.5, 0.001, 0.05, seed + 1);
    tone(b, 0, len * 0.6, 70, 30, 0.7, Wave::Sine, 0.003, len / 5);
    return b;
}

// Hits come 0.25 s apart, each starting 5 percent of f higher than the one before. The last hit
// has 0.55 s of buffer left, and recipes that add a bell or notes to a single hit rely on that
// tail.
Buf sHammer(int hits, double f, uint32_t seed) {
    Buf b(0.25 * hits + 0.3);
    for (int i = 0; i < hits; i++) {
        double t = i * 0.25;
        noise(b, t, 0.2, 0.8, 0.25, 0.001, 0.03, seed + i);
        tone(b, t, 0.2, f * (1 + 0.05 * i), f * 0.7, 0.5, Wave::Sine, 0.001, 0.05);
        bell(b, t, f * 4.3, 0.08, 0.06);
    }
    return b;
}

Buf sCrumble(double len, uint32_t seed) {
    Buf b(len);
    Noise n{seed};
    for (int i = 0; i < 14; i++) {
        // Maps the draw to 0 .. len - 0.2, so a piece of 0.15 s always ends inside the buffer. len
        // has to be more than 0.2.
        double t = (n.next() * 0.5 + 0.5) * (len - 0.2);
        // One draw a statement: the order of a call's arguments is the
        // compiler's, and the sound must be the same from every compiler.
        const double cut = 0.15 + 0.1 * n.next();
        const double amp = 0.5 + 0.3 * n.next();
        noise(b, t, 0.15, amp, cut, 0.001, 0.04, seed + 10 + i);
    }
    noise(b, 0, len, 0.3, 0.05, 0.05, len / 2, seed + 99);
    return b;
}

Buf sRails(uint32_t seed) {
    // Wheels over rail joints: clack-clack, clack-clack, looped.
    Buf b(1.6);
    for (int i = 0; i < 4; i++) {
        // Both clacks of a pair use the same noise seed and so match; the pairs differ from one
        // another.
        for (double d : {0.0, 0.12}) {
            double t = i * 0.4 + d;
            noise(b, t, 0.06, 0.8, 0.4, 0.0005, 0.012, seed + i);
            tone(b, t, 0.08, 300, 200, 0.3, Wave::Triangle, 0.0005, 0.02);
        }
    }
    noise(b, 0, 1.6, 0.08, 0.05, 0.01, 1e9, seed + 50);
    loopify(b, 0.05);
    return b;
}

Buf sRain(uint32_t seed) {
    Buf b(4.2);
    noise(b, 0, 4.2, 0.5, 0.35, 0.01, 1e9, seed);
    Noise n{seed + 1};
    for (int i = 0; i < 180; i++) { // drops
        double t = (n.next() * 0.5 + 0.5) * 4.1;
        // Each drop is a short ring that starts between 1000 and 4000 Hz and glides to 1800. The
        // time was drawn in its own statement, which leaves a single draw in this call and no
        // dependence on argument order.
        band(b, t, 0.04, 2500 + 1500 * n.next(), 1800, 8, 0.3, 0.0005, 0.008, seed + 100 + i);
    }
    loopify(b, 0.2);
    return b;
}

Buf sWind(uint32_t seed) {
    // Low broadband noise with slowly sweeping gusts, looped.
    Buf b(6.3);
    Noise n{seed};
    double y1 = 0, y2 = 0, lp = 0;
    for (size_t i = 0; i < b.s.size(); i++) {
        double t = i / SR;
        // gust runs within 0.1 .. 1. After loopify() 6 s remain, one full turn of the slower sine.
        // That sine is 0 at both ends, so gust is 0.55 there whatever the faster one does, and the
        // seam does not jump.
        double gust = 0.55 + 0.45 * std::sin(2 * PI * t / 6.0) * std::sin(2 * PI * t / 2.1 + 1);
        double f = 300 + 400 * gust;
        // The resonator of band() with q = 2, written out because its centre follows gust, between
        // 340 and 700 Hz, and its input is the low-passed noise.
        double r = 1 - PI * f / SR / 2, c = 2 * r * std::cos(2 * PI * f / SR);
        lp += 0.2 * (n.next() - lp);
        double y = (1 - r) * lp + c * y1 - r * r * y2;
        y2 = y1, y1 = y;
        b.s[i] = (float)(y * gust * 6 + lp * 0.2);
    }
    loopify(b, 0.3);
    return b;
}

Buf sBirds(uint32_t seed) {
    Buf b(5.3);
    Noise n{seed};
    noise(b, 0, 5.3, 0.03, 0.1, 0.1, 1e9, seed + 7);
    for (int i = 0; i < 9; i++) {
        double t = 0.2 + i * 0.55 + 0.1 * n.next();
        double f = 2800 + 900 * n.next();
        int chirps = 2 + (i % 3);
        for (int k = 0; k < chirps; k++)
            tone(b, t + k * 0.09, 0.07, f, f * 1.35, 0.3, Wave::Sine, 0.005, 0.03);
    }
    loopify(b, 0.3);
    return b;
}

Buf sSteamEngine(uint32_t seed) {
    // Chuffs: four exhaust beats per wheel turn.
    Buf b(1.7);
    // Beats start every 0.4 s, and 1.7 s less the 0.1 s fade leaves 1.6 s, so the first beat of
    // the next round comes in time.
    for (int i = 0; i < 4; i++) band(b, i * 0.4, 0.35, 900, 500, 1.5, 0.9, 0.005, 0.07, seed + i);
    noise(b, 0, 1.7, 0.05, 0.6, 0.01, 1e9, seed + 20);
    tone(b, 0, 1.7, 55, 55, 0.1, Wave::Sine);
    loopify(b, 0.1);
    return b;
}

Buf sWhistle() {
    Buf b(1.4);
    for (double f : {587.0, 740.0, 880.0}) tone(b, 0, 1.3, f * 0.97, f, 0.3, Wave::Triangle, 0.06, 1e9);
    noise(b, 0, 1.3, 0.15, 0.8, 0.05, 1e9, 77);
    return b;
}

Buf sSaw(uint32_t seed) {
    // Saw blade: a high whine that drops as it bites, with rasping teeth.
    Buf b(1.2);
    tone(b, 0, 1.2, 1300, 900, 0.3, Wave::Saw, 0.05, 1e9);
    band(b, 0.2, 0.9, 2500, 1800, 3, 0.5, 0.05, 0.6, seed);
    tone(b, 0.2, 0.9, 110, 110, 0.3, Wave::Square, 0.05, 0.6);
    return b;
}

} // namespace

// ---- [SECTION] the table ----

namespace {

struct SndEntry {
    const char* name;
    int volume; // percent; 100 = no tag
    // A plain function pointer, so the lambdas of the table must not capture anything.
    Buf (*make)();
};

const SndEntry sndTable[] = {
    {"afbrrun", 60, [] { return engine(2.0, 40, 0.5, 11, 1.2); }}, // burner roar
    {"arcFurnace", 70, [] {
         Buf b(2.1);
         tone(b, 0, 2.1, 100, 100, 0.4, Wave::Square);
         Noise n{5};
         for (int i = 0; i < 40; i++) noise(b, (n.next() * 0.5 + 0.5) * 2.0, 0.05, 0.7, 0.8, 0.0005, 0.01, 30 + i);
         loopify(b, 0.1);
         return b;
     }},
    {"bell", 100, [] { Buf b(1.5); bell(b, 0, 880, 0.6, 0.35); return b; }},
    {"birds", 50, [] { return sBirds(21); }},
    {"bleep", 100, [] { Buf b(0.12); tone(b, 0, 0.1, 1200, 1200, 0.5, Wave::Square, 0.002, 0.05); return b; }},
    {"bleep2", 100, [] {
         Buf b(0.22);
         tone(b, 0, 0.08, 900, 900, 0.5, Wave::Square, 0.002, 0.05);
         tone(b, 0.1, 0.1, 1350, 1350, 0.5, Wave::Square, 0.002, 0.05);
         return b;
     }},
    {"brakes", 70, [] {
         Buf b(1.3);
         tone(b, 0, 1.2, 2100, 1900, 0.3, Wave::Triangle, 0.05, 0.6);
         tone(b, 0, 1.2, 3170, 2900, 0.15, Wave::Sine, 0.05, 0.5);
         noise(b, 0, 1.2, 0.3, 0.6, 0.03, 0.5, 12);
         return b;
     }},
    {"burn", 60, [] {
         Buf b(2.1);
         noise(b, 0, 2.1, 0.5, 0.05, 0.05, 1e9, 13);
         Noise n{14};
         for (int i = 0; i < 30; i++) noise(b, (n.next() * 0.5 + 0.5) * 2.0, 0.03, 0.6, 0.9, 0.0003, 0.006, 40 + i);
         loopify(b, 0.1);
         return b;
     }},
    {"clank", 100, [] {
         Buf b(0.6);
         noise(b, 0, 0.05, 0.6, 0.5, 0.0005, 0.01, 15);
         bell(b, 0, 420, 0.5, 0.08);
         return b;
     }},
    {"clank2", 100, [] {
         Buf b(0.7);
         noise(b, 0, 0.05, 0.6, 0.5, 0.0005, 0.01, 16);
         bell(b, 0, 310, 0.4, 0.1);
         noise(b, 0.15, 0.05, 0.4, 0.5, 0.0005, 0.01, 17);
         bell(b, 0.15, 520, 0.3, 0.07);
         return b;
     }},
    {"click", 100, [] { return sClick(1800, 0.04, 1); }},
    {"click2", 100, [] { return sClick(1200, 0.05, 2); }},
    {"click3", 100, [] { return sClick(2600, 0.03, 3); }},
    {"destroy", 100, [] { return sCrumble(1.2, 18); }},
    {"diesel", 60, [] { return engine(1.0, 28, 0.2, 19, 0.6); }},
    {"diesel2", 60, [] { return engine(1.0, 36, 0.3, 20, 0.5); }},
    {"dieselStart", 70, [] {
         Buf b(1.6);
         for (int i = 0; i < 5; i++) tone(b, i * 0.12, 0.1, 45, 40, 0.4, Wave::Saw, 0.005, 0.05); // cranking
         // The same arguments as the "diesel" entry, so the start fades into the engine that the
         // running loop plays. Change both together, along with "dieselStop".
         Buf run = engine(1.0, 28, 0.2, 19, 0.6);
         for (size_t i = 0; i < run.s.size() && b.at(0.6) + i < b.s.size(); i++)
             b.s[b.at(0.6) + i] += run.s[i] * (float)std::min(1.0, i / (0.2 * SR));
         return b;
     }},
    {"dieselStart2", 70, [] {
         Buf b(1.5);
         for (int i = 0; i < 3; i++) tone(b, i * 0.15, 0.12, 55, 45, 0.4, Wave::Saw, 0.005, 0.06);
         // The same engine as "diesel2"; keep the two alike.
         Buf run = engine(1.0, 36, 0.3, 20, 0.5);
         for (size_t i = 0; i < run.s.size() && b.at(0.45) + i < b.s.size(); i++)
             b.s[b.at(0.45) + i] += run.s[i] * (float)std::min(1.0, i / (0.15 * SR));
         return b;
     }},
    {"dieselStop", 70, [] {
         Buf run = engine(1.0, 28, 0.2, 19, 0.6);
         for (size_t i = 0; i < run.s.size(); i++) run.s[i] *= (float)std::exp(-3.0 * i / SR);
         return run;
     }},
    {"electric2", 50, [] { return motor(1.0, 100, 1900, 22); }},
    {"electric3kw", 50, [] { return motor(1.0, 150, 2600, 23); }},
    {"electricStart", 60, [] {
         Buf b(1.3);
         tone(b, 0, 1.3, 60, 200, 0.5, Wave::Sine, 0.05, 1e9);
         tone(b, 0, 1.3, 600, 2000, 0.1, Wave::Sine, 0.2, 1e9);
         return b;
     }},
    {"electricStart2", 60, [] {
         Buf b(1.1);
         tone(b, 0, 1.1, 80, 300, 0.5, Wave::Triangle, 0.05, 1e9);
         tone(b, 0, 1.1, 900, 2800, 0.08, Wave::Sine, 0.2, 1e9);
         return b;
     }},
    {"enterMenu", 100, [] {
         Buf b(0.3);
         tone(b, 0, 0.25, 500, 900, 0.4, Wave::Triangle, 0.005, 0.1);
         return b;
     }},
    {"err_user", 100, [] {
         Buf b(0.35);
         tone(b, 0, 0.12, 220, 220, 0.4, Wave::Square, 0.003, 1e9);
         tone(b, 0.16, 0.15, 180, 180, 0.4, Wave::Square, 0.003, 1e9);
         return b;
     }},
    {"ev_achievement", 100, [] { Buf b(1.2); melody(b, 0, 523, {0, 4, 7, 12}, 0.1, 0.35, Wave::Triangle); bell(b, 0.4, 2093, 0.15, 0.3); return b; }},
    {"ev_angry", 100, [] {
         Buf b(0.9);
         tone(b, 0, 0.8, 160, 110, 0.4, Wave::Saw, 0.02, 0.4);
         // Slightly detuned from the tone above: 160 against 163 Hz beats about three times a
         // second, which makes the sound rough.
         tone(b, 0, 0.8, 163, 112, 0.3, Wave::Saw, 0.02, 0.4);
         return b;
     }},
    {"ev_attn", 100, [] { Buf b(0.9); bell(b, 0, 988, 0.35, 0.2); bell(b, 0.2, 784, 0.35, 0.25); return b; }},
    {"ev_bad", 100, [] { Buf b(1.0); melody(b, 0, 392, {3, 0, -4}, 0.18, 0.35, Wave::Square); return b; }},
    {"ev_catastrophic", 100, [] {
         Buf b(1.8);
         for (int i = 0; i < 3; i++) tone(b, i * 0.55, 0.5, 440, 330, 0.45, Wave::Saw, 0.01, 1e9);
         tone(b, 0, 1.7, 55, 50, 0.4, Wave::Sine, 0.05, 0.8);
         return b;
     }},
    {"ev_disconnect", 100, [] { Buf b(0.7); melody(b, 0, 880, {0, -5, -12}, 0.12, 0.35, Wave::Square); return b; }},
    {"ev_fail", 100, [] { Buf b(0.9); tone(b, 0, 0.8, 300, 120, 0.4, Wave::Saw, 0.01, 0.4); return b; }},
    {"ev_gameover", 100, [] { Buf b(2.2); melody(b, 0, 294, {7, 5, 3, 2, 0}, 0.3, 0.35, Wave::Triangle); return b; }},
    {"ev_good", 100, [] { Buf b(0.9); melody(b, 0, 523, {0, 4, 7}, 0.12, 0.35, Wave::Triangle); return b; }},
    {"ev_minor", 100, [] { Buf b(0.5); bell(b, 0, 1568, 0.25, 0.1); return b; }},
    {"ev_neutral", 100, [] { Buf b(0.7); tone(b, 0, 0.5, 660, 660, 0.35, Wave::Sine, 0.005, 0.15); return b; }},
    {"ev_news", 100, [] {
         Buf b(0.8);
         for (int i = 0; i < 3; i++) tone(b, i * 0.13, 0.1, 1046, 1046, 0.3, Wave::Square, 0.002, 0.05);
         bell(b, 0.4, 784, 0.25, 0.15);
         return b;
     }},
    {"ev_reminder", 100, [] { Buf b(0.9); bell(b, 0, 1175, 0.25, 0.15); bell(b, 0.3, 1175, 0.2, 0.15); return b; }},
    {"ev_stuck", 100, [] {
         Buf b(0.9);
         for (int i = 0; i < 3; i++) tone(b, i * 0.25, 0.18, 196, 185, 0.4, Wave::Square, 0.005, 0.1);
         return b;
     }},
    {"ev_victory", 100, [] { Buf b(1.6); melody(b, 0, 392, {0, 4, 7, 12, -200, 7, 12}, 0.13, 0.35, Wave::Saw); return b; }},
    {"ev_wakeup", 100, [] { Buf b(0.8); tone(b, 0, 0.6, 300, 1200, 0.35, Wave::Triangle, 0.01, 1e9); return b; }},
    {"explosion", 100, [] { return sExplosion(2.0, 1.0, 24); }},
    {"gameover1", 100, [] {
         Buf b(4.0);
         melody(b, 0, 220, {12, 10, 8, 7, -200, 5, 3, 2, 0}, 0.35, 0.3, Wave::Triangle);
         tone(b, 0, 3.6, 110, 110, 0.15, Wave::Sine, 0.2, 1.5);
         return b;
     }},
    {"lava", 60, [] {
         Buf b(3.1);
         noise(b, 0, 3.1, 0.4, 0.03, 0.05, 1e9, 25);
         Noise n{26};
         for (int i = 0; i < 16; i++) {
             const double f0 = 120 + 60 * n.next();  // drawn first, as in the sound made so far
             tone(b, (n.next() * 0.5 + 0.5) * 2.9, 0.12, f0, 260, 0.4, Wave::Sine, 0.01, 0.04);
         }
         loopify(b, 0.15);
         return b;
     }},
    {"pick", 100, [] { return sClick(3200, 0.025, 4); }},
    {"pop", 100, [] { Buf b(0.1); tone(b, 0, 0.08, 300, 900, 0.6, Wave::Sine, 0.001, 0.02); return b; }},
    {"railBuild", 100, [] { return sHammer(2, 180, 27); }},
    {"railConvert", 100, [] { Buf b = sHammer(1, 220, 28); bell(b, 0.1, 1320, 0.2, 0.1); return b; }},
    {"railRemove", 100, [] {
         Buf b(0.6);
         tone(b, 0, 0.5, 600, 200, 0.3, Wave::Saw, 0.005, 0.2);
         noise(b, 0, 0.4, 0.4, 0.3, 0.003, 0.1, 29);
         return b;
     }},
    {"rails", 60, [] { return sRails(30); }},
    {"rain", 50, [] { return sRain(31); }},
    {"sawmill", 70, [] { return sSaw(32); }},
    {"smallestFanfare", 100, [] { Buf b(0.8); melody(b, 0, 523, {0, 7, 12}, 0.09, 0.35, Wave::Saw); return b; }},
    {"steamEngine", 60, [] { return sSteamEngine(33); }},
    {"steamPressure", 50, [] {
         Buf b(1.6);
         band(b, 0, 1.6, 4000, 4000, 1.2, 0.6, 0.02, 1e9, 34);
         loopify(b, 0.1);
         return b;
     }},
    {"steamWhistle", 80, [] { return sWhistle(); }},
    {"structureBuild0", 100, [] { return sHammer(3, 140, 35); }},
    {"structureBuild1", 100, [] { return sHammer(2, 110, 36); }},
    {"structureConvert", 100, [] { Buf b = sHammer(1, 160, 37); melody(b, 0.25, 659, {0, 5}, 0.1, 0.2, Wave::Triangle); return b; }},
    {"structureRemove0", 100, [] { return sCrumble(0.9, 38); }},
    {"structureRemove1", 100, [] { return sCrumble(1.3, 39); }},
    {"success", 100, [] { Buf b(0.9); melody(b, 0, 659, {0, 5, 9}, 0.1, 0.35, Wave::Sine); bell(b, 0.3, 1760, 0.15, 0.2); return b; }},
    {"terraform", 100, [] {
         Buf b(0.6);
         noise(b, 0, 0.45, 0.6, 0.12, 0.02, 0.12, 40);
         noise(b, 0.05, 0.3, 0.3, 0.4, 0.01, 0.05, 41);
         return b;
     }},
    {"victory1", 100, [] {
         Buf b(3.0);
         melody(b, 0, 392, {0, 0, 0, 4, -200, 2, 4, 7, -200, 12}, 0.17, 0.3, Wave::Saw);
         // The bass voice has ten slots like the tune above and lands on slots 0, 3, 6 and 9.
         // Adding a note to one line needs a rest or note in the other.
         melody(b, 0, 196, {0, -200, -200, 0, -200, -200, 7, -200, -200, 0}, 0.17, 0.2, Wave::Triangle);
         return b;
     }},
    {"wind", 50, [] { return sWind(42); }},
    {"woodCut", 100, [] {
         Buf b(0.9);
         for (int i = 0; i < 2; i++) {
             noise(b, i * 0.4, 0.2, 0.8, 0.3, 0.001, 0.04, 43 + i);
             tone(b, i * 0.4, 0.2, 260, 180, 0.4, Wave::Triangle, 0.001, 0.05);
         }
         return b;
     }},
};

const SndEntry* sndFind(const std::string& name) {
    for (const SndEntry& e : sndTable)
        if (name == e.name) return &e;
    return nullptr;
}

// Low byte first, as RIFF wants it: 0x1234 becomes 34 12. Bits above 16 are dropped, which put32()
// avoids by passing halves.
void put16(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back((uint8_t)v);
    o.push_back((uint8_t)(v >> 8));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}

} // namespace

// ---- [SECTION] interface ----

std::vector<float> sndSynth(const std::string& name) {
    const SndEntry* e = sndFind(name);
    if (!e) return {};
    Buf b = e->make();
    // Scaling comes last, after the recipe has mixed and looped, because overlapping layers may
    // add up to more than 1.
    normalise(b, 0.9);
    return b.s;
}

int sndVolume(const std::string& name) {
    const SndEntry* e = sndFind(name);
    return e ? e->volume : 100;
}

// "diesel" with volume 60 becomes "diesel.v60.wav", and "click" with 100 becomes "click.wav". A
// name without a recipe also counts as 100.
std::string sndFileName(const std::string& name) {
    int v = sndVolume(name);
    return v == 100 ? name + ".wav" : name + ".v" + std::to_string(v) + ".wav";
}

std::vector<uint8_t> sndWav(const std::vector<float>& samples) {
    std::vector<uint8_t> o;
    uint32_t data = (uint32_t)samples.size() * 2;
    o.insert(o.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36. One second of sound has 44100 data bytes, so 44136 is written
    // here.
    put32(o, 36 + data);
    o.insert(o.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(o, 16);
    put16(o, 1); // integer PCM
    put16(o, 1); // mono
    put32(o, sndRate);
    put32(o, sndRate * 2);
    put16(o, 2);
    put16(o, 16);
    o.insert(o.end(), {'d', 'a', 't', 'a'});
    put32(o, data);
    for (float f : samples) {
        // Without the clamp a sample of 1.2 would become 39320, which does not fit 16 bits and
        // would wrap to a negative value.
        double v = std::max(-1.0, std::min(1.0, (double)f));
        put16(o, (uint16_t)(int16_t)std::lrint(v * 32767));
    }
    return o;
}

bool genSounds(const GenContext& ctx, std::string& error) {
    const Catalogue* cat = catFind(*ctx.set, "Sounds");
    if (!cat) {
        error = "no Sounds catalogue in " + ctx.set->source;
        return false;
    }
    for (const CatEntry& e : cat->entries) {
        std::vector<float> s = sndSynth(e.path);
        // An empty result is how sndSynth() reports a missing recipe, so a new catalogue entry
        // stops the run until the table has its name. Files written before that stay on disk.
        if (s.empty()) {
            error = "no recipe for sound " + e.path + " (add one to sndTable)";
            return false;
        }
        std::vector<uint8_t> wav = sndWav(s);
        if (!genWriteFile(genOutPath(ctx, cat->folder + "/" + sndFileName(e.path)), wav.data(), wav.size(), error))
            return false;
    }
    return true;
}
