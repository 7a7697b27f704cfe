#pragma once
// Names made to collide in the scan's name sets as they were while their hash took no seed: the
// whole 64-bit hash of every name is the same, so every lookup walks one cluster. An archive of
// another player's could hold such names; with a seed of its own in each scan they are as
// cheap as any.

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <cstring>

namespace colliding {

constexpr quint64 MIX = 0xFF51AFD7ED558CCDULL;
constexpr quint64 FINISH = 0xC4CEB9FE1A85EC53ULL;
constexpr quint64 START = 0x9E3779B97F4A7C15ULL;

// The inverse of an odd number modulo 2^64 (Newton's steps double the bits that are right).
constexpr quint64 inverse(quint64 odd)
{
    quint64 x = odd;
    for (int i = 0; i < 6; ++i)
        x *= 2 - odd * x;
    return x;
}

// One word of the hash; x ^= x >> 32 (and >> 33) undoes itself.
inline quint64 step(quint64 h, quint64 w)
{
    h = (h ^ w) * MIX;
    return h ^ (h >> 32);
}

inline quint64 word_at(const char* p)
{
    quint64 w;
    std::memcpy(&w, p, 8);
    return w;
}

// The hash of sixteen bytes, unseeded.
inline quint64 unseeded_hash(const QByteArray& bytes)
{
    quint64 h = START ^ 16;
    h = step(step(h, word_at(bytes.constData())), word_at(bytes.constData() + 8));
    h ^= h >> 33;
    h *= FINISH;
    return h ^ (h >> 33);
}

// Count names of sixteen ASCII bytes (none NUL, a line break, a folder mark or "_", so none
// ends in a map suffix) whose unseeded hash is target: the first eight bytes letters counted up
// from a random start, the last eight worked back from the target, kept when they are such
// bytes too.
inline QList<QByteArray> names(int count, quint64 target, quint32 seed)
{
    const auto usable = [](quint64 w) {
        for (int i = 0; i < 8; ++i) {
            const auto c = static_cast<unsigned char>(w >> (8 * i));
            if (c == 0 || c > 0x7F || (c >= '\n' && c <= '\r') || (c >= 0x1C && c <= 0x1E) || c == '/' ||
                c == '\\' || c == '_')
                return false;
        }
        return true;
    };
    quint64 last = target ^ (target >> 33);
    last *= inverse(FINISH);
    last ^= last >> 33;
    const quint64 x = (last ^ (last >> 32)) * inverse(MIX);
    QList<QByteArray> found;
    quint64 counter = QRandomGenerator(seed).generate64() % 100000000000ULL;
    while (found.size() < count) {
        quint64 first = 0;
        quint64 digits = counter++;
        for (int i = 0; i < 8; ++i, digits /= 26)
            first |= quint64('a' + digits % 26) << (8 * i);
        const quint64 second = x ^ step(START ^ 16, first);
        if (!usable(second))
            continue;
        QByteArray name(16, '\0');
        std::memcpy(name.data(), &first, 8);
        std::memcpy(name.data() + 8, &second, 8);
        found.append(name);
    }
    return found;
}

// A table of "rims-<name>.png" lines, each name in the wheel set as it is.
inline QByteArray wheel_table(const QList<QByteArray>& stems)
{
    QByteArray table;
    for (const QByteArray& stem : stems)
        table += "1 textures/rims-" + stem + ".png\n";
    return table;
}

// As many random names of the same form.
inline QList<QByteArray> random_names(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QList<QByteArray> found;
    while (found.size() < count) {
        QByteArray name(16, '\0');
        for (char& c : name)
            c = static_cast<char>('a' + random.bounded(26));
        found.append(name);
    }
    return found;
}

} // namespace colliding
