// Message kinds of the control channel and the limits they share.
//
// A receiver tells the kinds apart by their leading bytes alone. Chunked kinds ("JP1", "TL1",
// "FL1") carry an 11-byte header (tag, total length u32, chunk index u16, chunk count u16, all
// big-endian) and a piece of at most 16373 bytes; tagged kinds ("FMD1", "INP1", "PNG1") are the
// four tag bytes followed by JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace p2p {

inline constexpr std::string_view kTagJPEG = "JP1";
inline constexpr std::string_view kTagTiles = "TL1";
inline constexpr std::string_view kTagFile = "FL1";
inline constexpr std::string_view kTagFileMeta = "FMD1";
inline constexpr std::string_view kTagInput = "INP1";
inline constexpr std::string_view kTagPing = "PNG1";

inline constexpr size_t kChunkHeaderSize = 11;
inline constexpr size_t kChunkPieceSize = 16373;        // 16384 bytes on the wire with the header
inline constexpr uint32_t kMaxFrameBytes = 12'582'912;  // "JP1" and "TL1" payloads, tile JPEGs
inline constexpr uint32_t kMaxFileBytes = 67'108'864;   // "FL1" payloads (64 MiB)
inline constexpr size_t kMaxFileMetaJSON = 12000;
// Frames, files and file metadata wait until the channel holds at most this many bytes.
inline constexpr uint64_t kSendBufferThreshold = 40960;

inline bool HasPrefix(std::string_view msg, std::string_view tag) {
  return msg.substr(0, tag.size()) == tag;
}

}  // namespace p2p
