#include "core/target_size.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/ascii_text.h"
#include "core/number_text.h"
#include "core/plan_error.h"

namespace framefit {

namespace {

// Discs hold 2048-byte sectors; each count is the recordable sectors of the blank disc.
constexpr std::int64_t Sector = 2048;
constexpr std::array<SizePreset, 7> Presets{{
    {"cd74", "74-minute CD", 333'000 * Sector},       // 74 min * 60 s * 75 sectors/s
    {"cd80", "80-minute CD", 360'000 * Sector},       // 80 min * 60 s * 75 sectors/s
    {"cd90", "90-minute CD", 405'000 * Sector},       // 90 min * 60 s * 75 sectors/s
    {"dvd5", "single-layer DVD (DVD+R)", 2'295'104 * Sector},
    {"dvd9", "dual-layer DVD (DVD+R DL)", 4'171'712 * Sector},
    {"bd25", "single-layer Blu-ray", 12'219'392 * Sector},
    {"bd50", "dual-layer Blu-ray", 24'438'784 * Sector},
}};

// Each name reads through ParseSize as its bytes, so the window can put it into the size box as it is.
constexpr std::array<SizePreset, 5> Uploads{{
    {"10MB", "upload limit", 10'000'000},
    {"25MB", "upload limit", 25'000'000},
    {"50MB", "upload limit", 50'000'000},
    {"64MB", "upload limit", 64'000'000},
    {"100MB", "upload limit", 100'000'000},
}};

struct Unit {
  const char* Name;
  std::uint64_t Bytes;
};

constexpr std::uint64_t Kilo = 1000;
constexpr std::uint64_t Kibi = 1024;
constexpr std::array<Unit, 9> Units{{
    {"B", 1},
    {"kB", Kilo},
    {"MB", Kilo * Kilo},
    {"GB", Kilo * Kilo * Kilo},
    {"TB", Kilo * Kilo * Kilo * Kilo},
    {"KiB", Kibi},
    {"MiB", Kibi * Kibi},
    {"GiB", Kibi * Kibi * Kibi},
    {"TiB", Kibi * Kibi * Kibi * Kibi},
}};

constexpr char UnitList[] =
    "the units are B, kB, MB, GB, TB (powers of 1000) and KiB, MiB, GiB, TiB (powers of 1024).";
constexpr char WhatWillDo[] =
    "give a number of bytes, a number with a unit (700 MB, 4.37 GiB) or a disc (cd74, cd80, cd90, dvd5, dvd9, "
    "bd25, bd50).";

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// floor((whole_digits.fraction_digits) * multiplier), or nothing beyond MaxTargetBytes.
// The fraction is taken from its last digit to its first, each step floor((d * m + carried) / 10):
// for whole numbers a and n > 0, floor((a + floor(x)) / n) = floor((a + x) / n), so the carried
// floors lose nothing, and every step stays below 10 * multiplier.
std::optional<std::int64_t> ScaleExactly(std::string_view whole_digits, std::string_view fraction_digits,
                                         std::uint64_t multiplier) {
  std::uint64_t whole = 0;
  for (char c : whole_digits) {
    whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    if (whole > static_cast<std::uint64_t>(MaxTargetBytes)) return std::nullopt;
  }
  std::uint64_t fraction_bytes = 0;
  for (auto it = fraction_digits.rbegin(); it != fraction_digits.rend(); ++it)
    fraction_bytes = (static_cast<std::uint64_t>(*it - '0') * multiplier + fraction_bytes) / 10;
  // whole <= 10^15 and multiplier <= 2^40, so the product fits in 64 bits when it can matter.
  if (whole != 0 && multiplier > static_cast<std::uint64_t>(MaxTargetBytes) / whole) return std::nullopt;
  const std::uint64_t bytes = whole * multiplier + fraction_bytes;
  if (bytes > static_cast<std::uint64_t>(MaxTargetBytes)) return std::nullopt;
  return static_cast<std::int64_t>(bytes);
}

[[noreturn]] void NotASize(const std::string& text, const std::string& what) {
  throw PlanError("The " + what + " \"" + text + "\" is not a size: " + WhatWillDo);
}

std::uint64_t UnitBytes(std::string_view unit, const std::string& text, const std::string& what) {
  if (unit.empty()) return 1;
  for (const Unit& known : Units)
    if (EqualIgnoringCase(unit, known.Name)) return known.Bytes;
  // A prefix without "B" or "iB" could mean either power.
  if (unit.size() == 1) {
    for (std::size_t i = 1; i <= 4; ++i) {
      const Unit& decimal = Units[i];
      const Unit& binary = Units[i + 4];
      if (LowerAscii(unit[0]) == LowerAscii(decimal.Name[0])) {
        throw PlanError("The unit \"" + std::string(unit) + "\" in the " + what + " \"" + text +
                        "\" is ambiguous: write " + decimal.Name + " for " + FormatByteCount(decimal.Bytes) +
                        " bytes or " + binary.Name + " for " + FormatByteCount(binary.Bytes) + " bytes; " +
                        UnitList);
      }
    }
  }
  throw PlanError("The unit \"" + std::string(unit) + "\" in the " + what + " \"" + text + "\" is unknown: " +
                  UnitList);
}

constexpr long double Megabyte = 1e6L;
constexpr long double Mebibyte = 1048576.0L;

}  // namespace

std::span<const SizePreset> SizePresets() { return Presets; }

std::span<const SizePreset> UploadLimits() { return Uploads; }

std::int64_t ParseSize(std::string_view raw, const std::string& what) {
  const std::string text = TrimText(raw);
  if (text.empty()) throw PlanError("There is no " + what + ": " + WhatWillDo);
  for (const SizePreset& preset : Presets)
    if (EqualIgnoringCase(text, preset.Name)) return preset.Bytes;

  std::size_t i = 0;
  const std::size_t whole_begin = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  const std::string_view whole(text.data() + whole_begin, i - whole_begin);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_begin = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    fraction = std::string_view(text.data() + fraction_begin, i - fraction_begin);
  }
  if (whole.empty() && fraction.empty()) NotASize(text, what);
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::size_t unit_begin = i;
  while (i < text.size() && IsLetter(text[i])) ++i;
  if (i != text.size()) NotASize(text, what);

  const std::uint64_t multiplier = UnitBytes(std::string_view(text).substr(unit_begin), text, what);
  const std::optional<std::int64_t> bytes = ScaleExactly(whole, fraction, multiplier);
  if (!bytes) throw PlanError("The " + what + " \"" + text + "\" is more than 1,000 TB: give a smaller size.");
  return *bytes;
}

std::int64_t ParseTargetSize(std::string_view text) { return ParseSize(text, "target size"); }

PartsTarget ParsePartsTarget(std::string_view raw) {
  const std::string text = TrimText(raw);
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  std::size_t after = i;
  while (after < text.size() && IsBlank(text[after])) ++after;
  std::size_t sign = 0;  // the bytes of "x", "X" or the UTF-8 multiplication sign
  if (i > 0 && after < text.size()) {
    if (text[after] == 'x' || text[after] == 'X') sign = 1;
    else if (text.compare(after, 2, "\xC3\x97") == 0) sign = 2;
  }
  if (sign == 0) return PartsTarget{1, ParseTargetSize(text), false};
  // Digits alone before the sign: a count of parts; more than two digits are never one.
  const std::string count = text.substr(0, i);
  const int parts = count.size() <= 2 ? std::stoi(count) : 0;
  if (parts < 1 || parts > MaxParts)
    throw PlanError("The number of parts in the target size \"" + text +
                    "\" is not one a film is split into: give 1 to 99 parts, as 2xcd80.");
  return PartsTarget{parts, ParseTargetSize(std::string_view(text).substr(after + sign)), true};
}

std::string FormatByteCount(long double bytes) { return GroupThousands(FormatFixed(bytes, 0)); }

std::string FormatMegabytes(long double bytes) { return GroupThousands(FormatFixed(bytes / Megabyte, 1)) + " MB"; }

std::string FormatByteSize(std::int64_t bytes) {
  const long double exact = static_cast<long double>(bytes);
  return FormatByteCount(exact) + (bytes == 1 ? " byte (" : " bytes (") + FormatMegabytes(exact) + ", " +
         GroupThousands(FormatFixed(exact / Mebibyte, 1)) + " MiB)";
}

}  // namespace framefit
