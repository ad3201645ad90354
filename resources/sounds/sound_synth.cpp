// Writes kelt's table sounds as 16-bit mono WAV files named <id>.wav into the folder given on
// the command line. Every sound is synthesised here, so the build needs no recorded audio.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

using Samples = std::vector<double>;

Samples Silence(double seconds) {
    return Samples(static_cast<size_t>(seconds * kRate), 0.0);
}

// Adds `add` into `into` starting at `at` seconds, growing `into` as needed.
void Mix(Samples& into, const Samples& add, double at, double gain = 1.0) {
    const size_t start = static_cast<size_t>(at * kRate);
    if (into.size() < start + add.size()) {
        into.resize(start + add.size(), 0.0);
    }
    for (size_t i = 0; i < add.size(); ++i) {
        into[start + i] += gain * add[i];
    }
}

// A struck tone: a few harmonics under an exponential decay with a short attack.
Samples Tone(double freq, double seconds, double decay,
             std::initializer_list<double> harmonics = {1.0, 0.3, 0.1}) {
    Samples s(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        int n = 1;
        for (double h : harmonics) {
            v += h * std::sin(2 * kPi * freq * n * t);
            ++n;
        }
        const double attack = std::min(1.0, t / 0.004);
        s[i] = v * attack * std::exp(-t * decay);
    }
    return s;
}

// Noise through a one-pole low-pass under a decay: card slaps, flicks and knocks.
Samples Noise(double seconds, double decay, double smoothing, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Samples s(static_cast<size_t>(seconds * kRate));
    double y = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        y += (u(rng) - y) * smoothing;
        s[i] = y * std::exp(-t * decay);
    }
    return s;
}

// A tone whose pitch glides from f0 to f1.
Samples Sweep(double f0, double f1, double seconds, double decay) {
    Samples s(static_cast<size_t>(seconds * kRate));
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double f = f0 + (f1 - f0) * t / seconds;
        phase += 2 * kPi * f / kRate;
        s[i] = std::sin(phase) * std::exp(-t * decay) * std::min(1.0, t / 0.003);
    }
    return s;
}

Samples Square(double freq, double seconds) {
    Samples s(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double v = std::sin(2 * kPi * freq * t) >= 0 ? 1.0 : -1.0;
        const double edge = std::min({1.0, t / 0.005, (seconds - t) / 0.02});
        s[i] = 0.35 * v * edge;
    }
    return s;
}

double Note(int semitonesFromA4) {
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

Samples Arpeggio(std::initializer_list<int> notes, double step, double ring) {
    Samples s;
    double at = 0;
    for (int n : notes) {
        Mix(s, Tone(Note(n), ring, 6.0), at, 0.5);
        at += step;
    }
    return s;
}

Samples CardSlap(unsigned seed, double gain = 1.0) {
    Samples s = Noise(0.12, 45, 0.5, seed);
    Mix(s, Tone(140, 0.12, 40, {1.0}), 0, 0.6);
    for (double& v : s) v *= gain;
    return s;
}

Samples Knock() {
    Samples s = Tone(190, 0.09, 55, {1.0, 0.4});
    Mix(s, Noise(0.03, 120, 0.3, 7), 0, 0.5);
    return s;
}

Samples Tick(double freq, double gain) {
    Samples s = Tone(freq, 0.06, 70, {1.0, 0.2});
    for (double& v : s) v *= gain;
    return s;
}

Samples Build(int id) {
    Samples s;
    switch (id) {
        case 2000:  // an own card dealt: a light flick
            return Noise(0.05, 90, 0.7, 1);
        case 2001:  // a play
            return CardSlap(2);
        case 2002:  // the play phase begins
            return Arpeggio({3, 10}, 0.12, 0.5);
        case 2003:  // refused before the play phase
            return Square(196, 0.22);
        case 2004:
            return Tone(Note(-2), 0.3, 10);
        case 2005:  // a play rejected, a hand shown
            return Arpeggio({7, 2}, 0.14, 0.4);
        case 2006:
            return Tone(Note(5), 0.3, 10);
        case 2007:
            return Tone(Note(8), 0.3, 10);
        case 2008:  // the deal is laid out
            return Arpeggio({3, 7, 10, 15}, 0.07, 0.45);
        case 2009:  // looking at cards granted or withdrawn
            return Tone(Note(19), 0.6, 6, {1.0, 0.0, 0.25, 0.0, 0.1});
        case 2010:
            return Tone(Note(0), 0.2, 15);
        case 2011:
            return Tone(Note(12), 0.2, 15);
        case 2012:  // the pass knock: two raps on wood
            Mix(s, Knock(), 0);
            Mix(s, Knock(), 0.13, 0.8);
            return s;
        case 2013:  // a bomb
            s = Noise(0.7, 5, 0.08, 3);
            Mix(s, Sweep(110, 40, 0.7, 5), 0, 0.8);
            return s;
        case 2014:  // the deal won
            return Arpeggio({3, 7, 10, 15, 19}, 0.1, 0.6);
        case 2015:  // a triple: three slaps
            Mix(s, CardSlap(4, 0.8), 0);
            Mix(s, CardSlap(5, 0.8), 0.08);
            Mix(s, CardSlap(6, 1.0), 0.16);
            return s;
        case 2016:  // the black five shown
            Mix(s, Tone(Note(-9), 1.0, 3, {1.0, 0.5, 0.3}), 0, 0.4);
            Mix(s, Tone(Note(-6), 1.0, 3, {1.0, 0.5, 0.3}), 0.02, 0.35);
            Mix(s, Tone(Note(-2), 1.0, 3, {1.0, 0.5, 0.3}), 0.04, 0.35);
            return s;
        case 2017:  // a draw
            return Arpeggio({5, 5}, 0.2, 0.4);
        case 2018:  // the deal lost
            return Arpeggio({10, 6, 3, -2}, 0.16, 0.5);
        case 2019:  // the own turn: a short rising two-note call
            Mix(s, Tone(Note(7), 0.16, 18, {1.0, 0.2}), 0, 0.5);
            Mix(s, Tone(Note(12), 0.22, 14, {1.0, 0.2}), 0.08, 0.5);
            return s;
        case 29010:  // a click
            return Tick(1800, 0.5);
        case 29011:  // hover
            return Tick(2400, 0.2);
        case 29012:  // called by another player: ding-dong
            Mix(s, Tone(Note(7), 0.6, 5), 0, 0.5);
            Mix(s, Tone(Note(3), 0.8, 4), 0.3, 0.5);
            return s;
        case 29013:  // calling a player
            Mix(s, Tone(Note(14), 0.15, 20), 0, 0.5);
            Mix(s, Tone(Note(14), 0.15, 20), 0.18, 0.5);
            return s;
        case 29014:  // a message box opens
            return Sweep(600, 1200, 0.09, 25);
        case 29015:  // a vote or a look request arrives
            return Arpeggio({12, 19, 24}, 0.09, 0.5);
        default:
            break;
    }
    if (id >= 29000 && id <= 29009) {
        // The turn clock's last seconds: the fewer left, the higher and louder the tick.
        const int left = id - 29000;
        return Tick(900 + (9 - left) * 110, 0.35 + 0.05 * (9 - left));
    }
    return Silence(0.05);
}

void Put16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v) {
    Put16(f, static_cast<uint16_t>(v));
    Put16(f, static_cast<uint16_t>(v >> 16));
}

bool WriteWav(const std::string& path, const Samples& s) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    double peak = 0;
    for (double v : s) peak = std::max(peak, std::abs(v));
    const double scale = peak > 0.9 ? 0.9 / peak : 1.0;  // never clip
    const uint32_t bytes = static_cast<uint32_t>(s.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);  // PCM
    Put16(f, 1);  // mono
    Put32(f, kRate);
    Put32(f, kRate * 2);
    Put16(f, 2);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, bytes);
    for (double v : s) {
        const double c = std::clamp(v * scale, -1.0, 1.0);
        Put16(f, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767))));
    }
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<int> ids;
    for (int id = 2000; id <= 2019; ++id) ids.push_back(id);
    for (int id = 29000; id <= 29015; ++id) ids.push_back(id);
    for (int id : ids) {
        if (!WriteWav(dir + "/" + std::to_string(id) + ".wav", Build(id))) {
            std::fprintf(stderr, "cannot write %s/%d.wav\n", dir.c_str(), id);
            return 1;
        }
    }
    return 0;
}
