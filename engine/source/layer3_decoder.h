#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct mpg123_handle_struct;

namespace quorlane {

// MPEG audio decoder in feed mode (libmpg123): compressed bytes go in as they are read from the
// file, decoded frames of signed 16-bit interleaved PCM at the stream's own rate and channel count
// come out one at a time. A Xing/Info header frame at the start is skipped, not decoded.
class Layer3Decoder {
 public:
  enum class Answer {
    Frame,     // one decoded frame in `frame`
    NoOutput,  // success without bytes (a header frame or a format change was consumed)
    NeedMore,  // no complete frame buffered
    Error,
  };

  // nullptr when the library cannot make a decoder.
  static std::unique_ptr<Layer3Decoder> create();
  ~Layer3Decoder();
  Layer3Decoder(const Layer3Decoder&) = delete;
  Layer3Decoder& operator=(const Layer3Decoder&) = delete;

  // Feeds input (may be empty) and decodes at most one frame. The frame's bytes stay valid
  // until the next call.
  Answer decode(std::span<const uint8_t> input, std::span<const uint8_t>& frame);

 private:
  explicit Layer3Decoder(mpg123_handle_struct* handle) : handle_(handle) {}
  mpg123_handle_struct* handle_;
};

}  // namespace quorlane
