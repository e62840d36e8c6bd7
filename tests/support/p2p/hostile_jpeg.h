// JPEG streams a hostile peer could send: a few hundred bytes that announce a huge picture. Used
// by the receivers' tests and by bench/p2p/hostile_frames_bench.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

// A complete and valid JPEG of a black w × h picture, arithmetic-coded: 212 bytes for 7680 ×
// 4320, yet a decoder spends as long on it as on any picture of that size.
std::string ArithmeticBlackJPEG(int w, int h);

// The first `keep` bytes of a baseline JPEG of a black w × h picture: its headers and the start
// of its scan. Decoders make up the missing rest, at the cost of the whole picture.
std::string TruncatedBaselineJPEG(int w, int h, size_t keep);

// `jpeg` made `total` bytes long by a comment segment after its start marker (at most 65535
// bytes of comment): the same picture, as many bytes as a cost check asks for.
std::string PaddedJPEG(const std::string& jpeg, size_t total);

}  // namespace testsupport
