/*
 * Makes damaged copies of media fixtures for the hostile-file tests. FindLayout picks a walker
 * from the file's first bytes (RIFF, "ftyp" at offset 4, or the EBML ID) and recurses through
 * container parts, recording where each name and size sits. DeriveDamagedFiles and
 * DeriveHeaderEdits read each fixture, seed an mt19937 from Seed and a running index, and damage
 * copies by flips, cuts, zeroing, WriteSize or single-byte changes at layout offsets, handing each
 * copy to add. Every random draw goes through Pick, so reordering derivations changes every later
 * file.
 */
#include "tests/hostile/damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace framefit::test {
namespace {

// Together with each fixture's index this fixes every derived file; changing it changes their
// names and contents.
constexpr unsigned Seed = 20240611;
const char* const MediaFixtures[] = {"xvid_mp3.avi", "h264_aac.mkv",   "video_only.mp4",     "audio_only.mp3",
                                      "short_clip.avi", "truncated.avi", "Über größe clip.avi"};

// Gives an empty string when fewer than 4 bytes remain, so comparisons with a code simply fail
// near the end.
std::string FourCc(const Bytes& file, std::size_t at) {
  return at + 4 <= file.size() ? std::string(file.begin() + at, file.begin() + at + 4) : std::string();
}

// Does no bounds check: every caller first makes sure that at + width is inside the file.
std::uint64_t ReadBigEndian(const Bytes& file, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | file[at + i];
  return value;
}

// Each byte is promoted to int; the top byte is cast before the shift by 24, so the result never
// depends on a signed overflow. Bytes 10 00 00 00 give 16.
std::uint32_t ReadLittleEndian32(const Bytes& file, std::size_t at) {
  return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16) |
         static_cast<std::uint32_t>(file[at + 3]) << 24;
}

// The end of a part of `size` bytes starting at begin, kept inside its parent (sizes may lie).
std::size_t PartEnd(std::size_t begin, std::uint64_t size, std::size_t parent_end) {
  // Compares size with the room left rather than adding it to begin, so a 64-bit size cannot
  // overflow. With begin 100, size 0xFFFFFFFF and parent_end 5000, the result is 5000. Requires
  // begin <= parent_end.
  return size >= parent_end - begin ? parent_end : begin + static_cast<std::size_t>(size);
}

// RIFF: four-character id, 32-bit little-endian size, body padded to an even length; "RIFF" and
// "LIST" bodies start with their type and hold chunks.
void WalkRiff(const Bytes& file, std::size_t begin, std::size_t end, Layout& fields) {
  std::size_t at = begin;
  while (at + 8 <= end) {
    const std::string id = FourCc(file, at);
    const std::uint32_t size = ReadLittleEndian32(file, at + 4);
    fields.Names.push_back({at, 4});
    fields.Sizes.push_back({at + 4, 4, SizeField::Coding::LittleEndian32});
    const std::size_t body = at + 8;
    const std::size_t body_end = PartEnd(body, size, end);
    // Children start after the 4-byte list type; a "movi" list holds the frames and is not walked.
    if ((id == "RIFF" || id == "LIST") && body + 4 <= body_end && FourCc(file, body) != "movi") {
      WalkRiff(file, body + 4, body_end, fields);
    }
    // Odd sizes are followed by one pad byte: size 5 moves to body + 6. Once clamped to end, the
    // loop stops.
    at = PartEnd(body, std::uint64_t{size} + (size & 1), end);
  }
}

// MP4: 32-bit big-endian size (1: a 64-bit size follows the type; 0: to the end), type. The
// boxes listed hold boxes, after as many bytes of their own fields as given.
void WalkBoxes(const Bytes& file, std::size_t begin, std::size_t end, Layout& fields) {
  // The number is how many bytes of the box's own fields come before its child boxes.
  static const std::map<std::string, std::size_t> ChildrenAfter = {
      {"moov", 0}, {"trak", 0}, {"mdia", 0}, {"minf", 0}, {"stbl", 0}, {"edts", 0}, {"dinf", 0},
      {"udta", 0}, {"mvex", 0}, {"moof", 0}, {"traf", 0}, {"meta", 4}, {"stsd", 8}, {"dref", 8},
      {"avc1", 78}, {"mp4a", 28}};
  std::size_t at = begin;
  while (at + 8 <= end) {
    std::uint64_t size = ReadBigEndian(file, at, 4);
    std::size_t header = 8;
    fields.Names.push_back({at + 4, 4});
    if (size == 1) {
      // A 64-bit size needs 16 header bytes. Only the name is recorded for such a box, never its
      // size.
      if (at + 16 > end) return;
      size = ReadBigEndian(file, at + 8, 8);
      header = 16;
    } else {
      fields.Sizes.push_back({at, 4, SizeField::Coding::BigEndian32});
    }
    // A size of 0 runs to the end of the parent.
    if (size == 0) size = end - at;
    // A box too short for its own header ends the walk of this level.
    if (size < header) return;
    const std::size_t box_end = PartEnd(at, size, end);
    const auto children = ChildrenAfter.find(FourCc(file, at + 4));
    // The min keeps the children's start inside a box shorter than its own fields; the child walk
    // then finds no room.
    if (children != ChildrenAfter.end()) WalkBoxes(file, std::min(box_end, at + header + children->second), box_end, fields);
    at = box_end;
  }
}

// Matroska: element id and size are variable-length integers whose length is told by the first
// byte's leading zeros; a size of all ones is unknown (to the end of the parent).
std::size_t VintLength(unsigned char first) {
  // The first set bit tells the length: 0x1A (0001 1010) gives 4. A zero byte gives 0, which the
  // callers refuse.
  for (std::size_t length = 1; length <= 8; ++length) {
    if (first & (0x80 >> (length - 1))) return length;
  }
  return 0;
}

void WalkEbml(const Bytes& file, std::size_t begin, std::size_t end, Layout& fields) {
  // Elements that hold elements; clusters (the frames) are left out on purpose.
  static const std::vector<std::uint64_t> Masters = {
      0x1A45DFA3, 0x18538067, 0x114D9B74, 0x4DBB, 0x1549A966, 0x1654AE6B, 0xAE,   0xE0,  0xE1,
      0x1C53BB6B, 0xBB,       0xB7,       0x1254C367, 0x7373, 0x63C0,     0x67C8, 0x1043A770};
  std::size_t at = begin;
  while (at < end) {
    const std::size_t id_length = VintLength(file[at]);
    // IDs longer than 4 bytes are refused, and at least one byte must follow the ID for the size.
    if (id_length == 0 || id_length > 4 || at + id_length >= end) return;
    const std::uint64_t id = ReadBigEndian(file, at, id_length);
    const std::size_t size_at = at + id_length;
    const std::size_t size_length = VintLength(file[size_at]);
    if (size_length == 0 || size_at + size_length > end) return;
    // The mask drops the length marker: for length 1 it is 0x7F, so byte 0x85 gives 5.
    const std::uint64_t size = ReadBigEndian(file, size_at, size_length) & ((std::uint64_t{1} << (7 * size_length)) - 1);
    fields.Names.push_back({at, id_length});
    fields.Sizes.push_back({size_at, size_length, SizeField::Coding::Ebml});
    const std::size_t data = size_at + size_length;
    // All data bits set means unknown: 0xFF with length 1 gives 127, and the element runs to the
    // parent's end.
    const bool unknown = size == (std::uint64_t{1} << (7 * size_length)) - 1;
    const std::size_t data_end = unknown ? end : PartEnd(data, size, end);
    // IDs keep their marker bits here, as Masters lists them.
    if (std::find(Masters.begin(), Masters.end(), id) != Masters.end()) WalkEbml(file, data, data_end, fields);
    at = data_end;
  }
}

}  // namespace

Layout FindLayout(const Bytes& file) {
  Layout fields;
  // Only these three formats are recognised; any other file gives an empty layout.
  if (FourCc(file, 0) == "RIFF") {
    WalkRiff(file, 0, file.size(), fields);
  } else if (FourCc(file, 4) == "ftyp") {
    WalkBoxes(file, 0, file.size(), fields);
  } else if (file.size() >= 4 && ReadBigEndian(file, 0, 4) == 0x1A45DFA3) {
    WalkEbml(file, 0, file.size(), fields);
  }
  return fields;
}

void WriteSize(Bytes& file, const SizeField& field, std::uint64_t value) {
  switch (field.Coding) {
    case SizeField::Coding::LittleEndian32:
      // Only this coding returns early; the other two fall through to the big-endian write below.
      value = std::min<std::uint64_t>(value, 0xFFFFFFFF);
      for (std::size_t i = 0; i < 4; ++i) file[field.Offset + i] = static_cast<unsigned char>(value >> (8 * i));
      return;
    case SizeField::Coding::BigEndian32:
      value = std::min<std::uint64_t>(value, 0xFFFFFFFF);
      break;
    case SizeField::Coding::Ebml: {
      // The largest value the field holds minus one, so all ones (unknown) is never written. For
      // width 1, 0xFFFFFFFF becomes 0x7E | 0x80 = 0xFE.
      const std::uint64_t marker = std::uint64_t{1} << (7 * field.Width);
      value = std::min(value, marker - 2) | marker;
      break;
    }
  }
  // Writes the low Width bytes, most significant first.
  for (std::size_t i = 0; i < field.Width; ++i) {
    file[field.Offset + i] = static_cast<unsigned char>(value >> (8 * (field.Width - 1 - i)));
  }
}

void FlipBits(Bytes& file, int flips, std::size_t within, std::mt19937& random) {
  // A position may be drawn twice, so a second flip of the same bit undoes the first.
  const std::size_t span = std::min(within, file.size());
  if (span == 0) return;
  for (int i = 0; i < flips; ++i) file[Pick(random, 0, span - 1)] ^= static_cast<unsigned char>(1u << Pick(random, 0, 7));
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty stream, and so empty Bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> DeriveDamagedFiles(const std::string& fixtures,
                                            const std::function<std::string(const std::string&, const Bytes&)>& add) {
  std::vector<std::string> paths;
  unsigned index = 0;
  for (const char* name : MediaFixtures) {
    // u8path keeps the non-ASCII fixture name in its UTF-8 spelling.
    const Bytes original = ReadFile(std::filesystem::path(fixtures) / std::filesystem::u8path(name));
    EXPECT_GT(original.size(), 1024u) << name;
    // A skipped fixture uses no index, so later fixtures take the seed it would have had.
    if (original.size() <= 1024) continue;
    std::seed_seq seed{Seed, index++};
    std::mt19937 random(seed);
    const auto derive = [&](const std::string& how, const Bytes& bytes) { paths.push_back(add(how + " " + name, bytes)); };

    // For each fixture: 8 flip, 8 header-flip, 6 cut, 3 zeroed and 9 size copies, 34 in all; the
    // MP3 fixture lacks the size copies, so 6 * 34 + 25 = 229 files.
    for (int i = 0; i < 8; ++i) {
      Bytes bytes = original;
      FlipBits(bytes, static_cast<int>(Pick(random, 1, 16)), bytes.size(), random);
      derive("flips-" + std::to_string(i), bytes);
    }
    for (int i = 0; i < 8; ++i) {
      Bytes bytes = original;
      // Flips land only in the first 4096 bytes, where the headers are.
      FlipBits(bytes, static_cast<int>(Pick(random, 1, 8)), 4096, random);
      derive("header-flips-" + std::to_string(i), bytes);
    }
    for (int i = 0; i < 6; ++i) {
      // The length is between 1 and size - 1, so each cut is non-empty and shorter than the
      // original.
      const std::size_t length = Pick(random, 1, original.size() - 1);
      derive("cut-at-" + std::to_string(length), Bytes(original.begin(), original.begin() + static_cast<long>(length)));
    }
    for (int i = 0; i < 3; ++i) {
      Bytes bytes = original;
      const std::size_t length = Pick(random, 4, 1024);
      // Fixtures are longer than 1024 bytes, so zeroing up to 1024 stays inside them.
      std::fill(bytes.begin(), bytes.begin() + static_cast<long>(length), 0);
      derive("zeroed-" + std::to_string(length), bytes);
    }

    const std::vector<SizeField> fields = FindLayout(original).Sizes;
    if (std::string(name).ends_with(".mp3")) continue;  // no sizes to patch in a bare MP3 stream
    EXPECT_GE(fields.size(), 5u) << name << ": the container walk found too few size fields";
    if (fields.empty()) continue;
    for (int i = 0; i < 9; ++i) {
      const SizeField& field = fields[Pick(random, 0, fields.size() - 1)];
      // The first six copies get 0xFFFFFFFF, as clipped by WriteSize, and the last three get 0.
      const std::uint64_t size = i < 6 ? 0xFFFFFFFF : 0;
      Bytes bytes = original;
      WriteSize(bytes, field, size);
      derive((size == 0 ? "zero-size-at-" : "huge-size-at-") + std::to_string(field.Offset), bytes);
    }
  }
  return paths;
}

std::vector<std::string> DeriveHeaderEdits(const std::string& fixtures,
                                           const std::function<std::string(const std::string&, const Bytes&)>& add) {
  std::vector<std::string> paths;
  unsigned index = 0;
  // Each of these two files gets 16 + 12 + 12 = 40 copies, 80 in all.
  for (const char* name : {"h264_aac.mkv", "video_only.mp4"}) {
    const Bytes original = ReadFile(std::filesystem::path(fixtures) / name);
    // Every byte of a name or a size in the headers the walk finds: the Matroska file's first
    // 4 KiB and its index at the end, the MP4 file's boxes (its moov comes after the frames).
    const Layout layout = FindLayout(original);
    // One entry per byte, so a 4-byte field is four times as likely to be picked as a 1-byte one.
    std::vector<std::size_t> name_bytes, size_bytes;
    for (const NameField& field : layout.Names) {
      for (std::size_t at = field.Offset; at < field.Offset + field.Width; ++at) name_bytes.push_back(at);
    }
    for (const SizeField& field : layout.Sizes) {
      for (std::size_t at = field.Offset; at < field.Offset + field.Width; ++at) size_bytes.push_back(at);
    }
    EXPECT_GE(name_bytes.size(), 60u) << name << ": the container walk found too few names";
    EXPECT_GE(size_bytes.size(), 30u) << name << ": the container walk found too few sizes";
    if (name_bytes.empty() || size_bytes.empty()) continue;
    // Offsetting by 1000 keeps these seeds apart from those of DeriveDamagedFiles.
    std::seed_seq seed{Seed, 1000 + index++};
    std::mt19937 random(seed);

    // The byte at a place picked from `places` becomes another value; "@offset=value" for the name.
    const auto change = [&random](Bytes& bytes, const std::vector<std::size_t>& places) {
      const std::size_t at = places[Pick(random, 0, places.size() - 1)];
      // Adding 1 to 255 modulo 256 always changes the byte: 0x1A + 0xF0 gives 0x0A.
      bytes[at] = static_cast<unsigned char>(bytes[at] + Pick(random, 1, 255));
      char text[24];
      std::snprintf(text, sizeof text, "@%zx=%02x", at, bytes[at]);
      return std::string(text);
    };
    const auto derive = [&](const std::string& how, const Bytes& bytes) { paths.push_back(add(how + " " + name, bytes)); };
    for (int i = 0; i < 16; ++i) {
      Bytes bytes = original;
      derive("name" + change(bytes, name_bytes), bytes);
    }
    for (int i = 0; i < 12; ++i) {
      Bytes bytes = original;
      derive("size" + change(bytes, size_bytes), bytes);
    }
    for (int i = 0; i < 12; ++i) {
      Bytes bytes = original;
      const std::string first = "name" + change(bytes, name_bytes);
      const bool size_too = i % 2 == 1;
      // Even rounds change two name bytes, odd rounds a name byte and a size byte; both may hit
      // the same byte.
      derive(first + (size_too ? " size" : " name") + change(bytes, size_too ? size_bytes : name_bytes), bytes);
    }
  }
  return paths;
}

Bytes RunawayMatroska(const std::string& fixtures, std::size_t at) {
  Bytes bytes = ReadFile(std::filesystem::path(fixtures) / "h264_aac.mkv");
  // A shorter file fails the expectation and is returned unchanged.
  EXPECT_GT(bytes.size(), at);
  if (bytes.size() > at) bytes[at] = 0x50;
  return bytes;
}

std::size_t Pick(std::mt19937& random, std::size_t low, std::size_t high) {
  // The draw modulo the range size: low 1 and high 16 give 1 plus a remainder from 0 to 15.
  return low + static_cast<std::size_t>(random()) % (high - low + 1);
}

}  // namespace framefit::test
