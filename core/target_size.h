#pragma once

// The size a file is to fit in: read from what a person writes, and shown back in bytes with both
// decimal and binary megabytes (a "700 MB" CD holds 703.1 MiB, and people meet both figures).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace framefit {

// The largest target size, 10^15 bytes (1,000 TB): far beyond any disc, and small enough that
// every byte and bit count of a plan stays an exact integer in extended precision.
inline constexpr std::int64_t MaxTargetBytes = 1'000'000'000'000'000;

// A disc to fill, by the name a person types, with the bytes it holds.
struct SizePreset {
  const char* Name;         // "dvd5"
  const char* Description;  // "single-layer DVD (DVD+R)"
  std::int64_t Bytes;       // 4700372992
};

// The discs, smallest first: cd74, cd80, cd90, dvd5, dvd9, bd25, bd50.
std::span<const SizePreset> SizePresets();

// The upload limits people are held to when they send a film, smallest first, each named by the
// text that reads as its size: "10MB" -> 10000000, then 25MB, 50MB, 64MB, 100MB (decimal
// megabytes, as the services state them).
std::span<const SizePreset> UploadLimits();

// Reads a target size in bytes. Blanks (codes 0..32) may stand around the text and between the
// number and its unit; letters may be in any case. The text is one of:
// - a disc's name: "dvd5" -> 4700372992, "CD80" -> 737280000;
// - a number of bytes, digits with an optional "." fraction: "123456" -> 123456;
// - such a number and a unit: B is bytes; kB, MB, GB, TB are powers of 1000 and KiB, MiB, GiB, TiB
//   powers of 1024: "700 MB" -> 700000000, "4.7GB" -> 4700000000, "1.5 kib" -> 1536.
// The count is worked out exactly, without floating point, and a fraction of a byte is dropped so
// that a file planned for the size never comes out larger: "4.37 GiB" -> 4692251770 (4.37 * 2^30 is
// 4692251770.88), "0.5" -> 0.
// Throws PlanError, quoting the trimmed text:
// - nothing but blanks: "There is no target size: give a number of bytes, ...";
// - no number first, or anything after the unit that is not a letter ("700 MB!", "7,5 GB", "-1 MB"):
//   "The target size \"7,5 GB\" is not a size: give a number of bytes, a number with a unit (700 MB,
//   4.37 GiB) or a disc (cd74, cd80, cd90, dvd5, dvd9, bd25, bd50).";
// - k, m, g or t alone, which could mean either power: "The unit \"M\" in the target size \"700M\" is
//   ambiguous: write MB for 1,000,000 bytes or MiB for 1,048,576 bytes; the units are ...";
// - letters that are no unit: "The unit \"MO\" in the target size \"700 MO\" is unknown: the units are
//   B, kB, MB, GB, TB (powers of 1000) and KiB, MiB, GiB, TiB (powers of 1024).";
// - more than MaxTargetBytes: "The target size \"2000 TB\" is more than 1,000 TB: give a smaller size."
std::int64_t ParseTargetSize(std::string_view text);

// Reads any other size the plan takes (a reserve, an audio track's bytes) as ParseTargetSize
// reads a target, disc names included; its sentences name the size as `what` ("reserve") where
// they say "target size": ParseSize("7,5 MB", "reserve") throws "The reserve \"7,5 MB\" is not a
// size: give a number of bytes, ...".
std::int64_t ParseSize(std::string_view text, const std::string& what);

// The most parts a film is planned in: more than any box set of discs.
inline constexpr int MaxParts = 99;

// A target of one or more files of one size each.
struct PartsTarget {
  int Parts = 1;
  std::int64_t PartBytes = 0;  // each part's size
  bool CountWritten = false;   // the text began with a count ("1xcd80" too)
};

// Reads a target that may start with a count of parts: digits, blanks allowed, then "x", "X" or
// "\u00D7" (the multiplication sign, in UTF-8), then a target size as ParseTargetSize reads it.
// "2xcd80" and "2 \u00D7 cd80" -> {2, 737280000, true}; "700 MB" -> {1, 700000000, false}.
// Throws PlanError for the size as ParseTargetSize does, and for a count below 1 or above
// MaxParts: "The number of parts in the target size \"0xcd80\" is not one a film is split into:
// give 1 to 99 parts, as 2xcd80."
PartsTarget ParsePartsTarget(std::string_view text);

// A whole number of bytes with its digits grouped by threes: FormatByteCount(737280000) ->
// "737,280,000". The value is rounded to a whole number first, a half away from zero (FormatFixed).
std::string FormatByteCount(long double bytes);

// Bytes in decimal megabytes (10^6 bytes) with one decimal, the whole part grouped by threes:
// FormatMegabytes(84300000) -> "84.3 MB", FormatMegabytes(50050629632) -> "50,050.6 MB". A half goes
// away from zero, as FormatFixed decides it.
std::string FormatMegabytes(long double bytes);

// A byte count for people, exact and in both megabytes: FormatByteSize(737280000) ->
// "737,280,000 bytes (737.3 MB, 703.1 MiB)"; FormatByteSize(1) -> "1 byte (0.0 MB, 0.0 MiB)".
// MiB are 2^20 bytes; both figures keep one decimal, rounded as FormatMegabytes rounds.
std::string FormatByteSize(std::int64_t bytes);

}  // namespace framefit
