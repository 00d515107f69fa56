#include "engine/source/layer3_decoder.h"

#include <mpg123.h>

#include <mutex>

namespace quorlane {
namespace {

bool initialiseLibrary() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
  return ready;
}

// 16-bit signed output at every rate the library knows, mono or stereo as the stream has it.
bool allowSixteenBitOutput(mpg123_handle* handle) {
  if (mpg123_format_none(handle) != MPG123_OK) return false;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) {
    if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Layer3Decoder> Layer3Decoder::create() {
  if (!initialiseLibrary()) return nullptr;
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (handle == nullptr) return nullptr;
  std::unique_ptr<Layer3Decoder> decoder(new Layer3Decoder(handle));
  // Plain decoding: no gapless trimming of encoder delay, no messages on stderr.
  if (mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) != MPG123_OK ||
      mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK || !allowSixteenBitOutput(handle) ||
      mpg123_open_feed(handle) != MPG123_OK) {
    return nullptr;
  }
  return decoder;
}

Layer3Decoder::~Layer3Decoder() {
  mpg123_close(handle_);
  mpg123_delete(handle_);
}

Layer3Decoder::Answer Layer3Decoder::decode(std::span<const uint8_t> input, std::span<const uint8_t>& frame) {
  frame = {};
  if (!input.empty() && mpg123_feed(handle_, input.data(), input.size()) != MPG123_OK) return Answer::Error;
  off_t frameNumber = 0;
  unsigned char* audio = nullptr;
  size_t bytes = 0;
  switch (mpg123_decode_frame(handle_, &frameNumber, &audio, &bytes)) {
    case MPG123_OK:
      if (bytes == 0) return Answer::NoOutput;
      frame = {audio, bytes};
      return Answer::Frame;
    case MPG123_NEW_FORMAT:
      return Answer::NoOutput;
    case MPG123_NEED_MORE:
      return Answer::NeedMore;
    default:
      return Answer::Error;
  }
}

}  // namespace quorlane
