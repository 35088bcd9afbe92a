#pragma once

// Ways to damage a media file the way broken downloads, bad disks and hostile senders do.
// Every choice comes from the random engine passed in, so a fixed seed gives the same files.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace framefit::test {

using Bytes = std::vector<unsigned char>;

// A whole file's bytes (none when it cannot be read), and a file written from bytes.
Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
inline Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Where a container states how long one of its parts is.
struct SizeField {
  enum class Coding {
    LittleEndian32,  // RIFF (AVI) chunk size
    BigEndian32,     // MP4 box size
    Ebml,            // Matroska element size: a variable-length integer of `width` bytes
  };
  std::size_t Offset = 0;
  std::size_t Width = 4;
  Coding Coding = Coding::LittleEndian32;
};

// Where a container names one of its parts: an AVI chunk's or MP4 box's four-character code, a
// Matroska element ID (1 to 4 bytes).
struct NameField {
  std::size_t Offset = 0;
  std::size_t Width = 4;
};

// The parts of a RIFF, MP4 or Matroska file as the walk met them, outer parts first, each with
// its name and (but for an MP4 box with a 64-bit size) its size; nothing for other files.
// Bulk payload (AVI "movi" list, Matroska clusters) is not walked into: its chunks are many and
// alike, while the headers decide how a reader finds its way through the file.
struct Layout {
  std::vector<NameField> Names;
  std::vector<SizeField> Sizes;
};
Layout FindLayout(const Bytes& file);

// Writes value into the field, clipped to the largest it can hold: 0xFFFFFFFF for the 32-bit
// ones, 0xFFFFFFFF or 2^(7*width) - 2 for a Matroska one (all ones there means "unknown size").
void WriteSize(Bytes& file, const SizeField& field, std::uint64_t value);

// Flips bits at random positions below `within` (anywhere when `within` exceeds the file).
void FlipBits(Bytes& file, int flips, std::size_t within, std::mt19937& random);

// At least 200 files derived from the media fixtures in the folder `fixtures` (a fixed seed, so
// always the same ones): bits flipped anywhere and in the headers, cut at random points, headers
// zeroed, and size fields of AVI chunks, MP4 boxes and Matroska elements set to 0xFFFFFFFF (or the
// largest a short field holds) and to 0. add writes one file from its name and bytes and gives its
// path; the paths come back in the order made. A fixture too small to damage fails the test.
std::vector<std::string> DeriveDamagedFiles(const std::string& fixtures,
                                            const std::function<std::string(const std::string&, const Bytes&)>& add);

// 80 files from the Matroska and the MP4 fixture in the folder `fixtures` (a fixed seed), each
// with one or two bytes changed in the headers FindLayout finds (the Matroska file's first 4 KiB
// and its index; the MP4 file's boxes): in element IDs and box types, in sizes, and both at once.
// Some of these make the media library read on for minutes (as RunawayMatroska does), so they are
// for programs that analyse under a deadline. add as above.
std::vector<std::string> DeriveHeaderEdits(const std::string& fixtures,
                                           const std::function<std::string(const std::string&, const Bytes&)>& add);

// Offsets in h264_aac.mkv whose byte, set to 0x50, makes the media library read the file for
// minutes: the three last bytes of the Tracks element's ID (1654AE6B at 0x100).
inline constexpr std::size_t RunawayOffsets[] = {0x101, 0x102, 0x103};

// h264_aac.mkv from the folder `fixtures` with the byte at `at` (one of RunawayOffsets) set to 0x50.
Bytes RunawayMatroska(const std::string& fixtures, std::size_t at = RunawayOffsets[0]);

// A random number in [low, high].
std::size_t Pick(std::mt19937& random, std::size_t low, std::size_t high);

}  // namespace framefit::test
