// A module's values and the register words that carry them: the linear map
// between a range's ends and its raw counts, in whole resolution steps, and
// each raw encoding a profile can name, one table entry each. The links and
// the imitation both convert with it, so that what one writes the other
// reads as meant.
#pragma once

#include "profile.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rack {

// Registers in the widest encoding.
inline constexpr int kMaxRawWords = 2;

// One raw encoding: the name a profile gives it, its registers and the
// counts they can hold, whether those are whole, and how a count becomes its
// words and back (high word first: the module's word order is applied
// after).
struct RawFormat {
    RawEncoding encoding;
    std::string_view name;
    int words;
    double lowest;
    double highest;
    bool whole; // counts in whole resolution steps; a float is never rounded
    void (*encode)(double raw, uint16_t *words);
    double (*decode)(const uint16_t *words);
};

// Each word order, in WordOrder's order, by the name a profile gives it.
std::span<const std::string_view> wordOrderNames();

// Every encoding, in the order a profile's reader names them.
std::span<const RawFormat> rawFormats();
const RawFormat &rawFormat(RawEncoding encoding);
// The encoding a profile names so; nothing for a name it has none of.
const RawFormat *rawFormatNamed(std::string_view name);

// The raw count nearest a value, in whole steps, and the value a raw count
// stands for; nothing for a value outside the range (it is never clamped)
// or a count outside the range's counts.
std::optional<double> rawFor(const ProfileModule &module, const ProfileRange &range, float value);
std::optional<float> valueFor(const ProfileModule &module, const ProfileRange &range, double raw);

// A raw count as the module's words (rawFormat(module.raw).words of them),
// and the count its words hold.
void wordsOf(const ProfileModule &module, double raw, uint16_t *words);
double rawOf(const ProfileModule &module, const uint16_t *words);

// Where a module's channels lie in its output image, counted in words from
// its first: the word of a channel's value, and the words the module takes.
int valueWord(const ProfileModule &module, int channel);
// A channel's word in a table of the module's own (power-on, safe values),
// one value after another.
int storedWord(const ProfileModule &module, int channel);
int imageWords(const ProfileModule &module);

// Whether a count lies between the range's raw ends.
bool holdsRaw(const ProfileRange &range, double raw);

// A raw count as a refusal writes it: a whole count without a fraction.
std::string rawText(double raw);

} // namespace rack
