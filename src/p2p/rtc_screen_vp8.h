// The VP8 encoder of the screen's track: libvpx in real-time mode, told which macroblocks changed.
//
// A desktop mostly stands still between two pictures: a click repaints a button, a caret blinks.
// The library's own VP8 encoder searches every macroblock of every frame, ~17 ms for 1080p on
// one core of a small machine, and that time is most of what a click waits for on a fast link.
// This one compares each picture with the one before, macroblock by macroblock, and gives libvpx
// an active map of what changed (and what changed in the last kActiveAfter frames, so the encoder
// refines it): the rest is coded as skipped at almost no cost. A picture identical to the one
// before (the stream's once-a-second repeat of a still screen) is encoded whole, so a screen that
// stands still ends up as sharp as the rate allows.
//
// Everything else is as the library's encoder does it for one stream without temporal layers:
// constant bit rate at the rates the congestion control sets (SetRates), key frames when asked
// (and as the first frame), frame dropping when the codec settings allow it; screen shares get
// libvpx's screen-content tools, but not its mode that drops overshooting frames (see Open). The
// RTP packetizer sees an ordinary VP8 stream; the viewer's decoder is the library's.
//
// Threads: the library's encoder queue calls every method.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/video_codecs/video_encoder.h"
#include "api/video_codecs/video_encoder_factory.h"

namespace p2p::rtc_runtime {

std::unique_ptr<webrtc::VideoEncoder> NewScreenVp8Encoder();

// The library's encoders, with VP8 replaced by the one above.
std::unique_ptr<webrtc::VideoEncoderFactory> NewScreenEncoderFactory();

// The trace set by p2p::testing::SetEncodeTrace when the encoder was made; null: none.
std::function<void(const std::string&)> CurrentEncodeTrace();

}  // namespace p2p::rtc_runtime
