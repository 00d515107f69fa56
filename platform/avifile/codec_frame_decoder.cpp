#include "platform/avifile/codec_frame_decoder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/avifile/packed_bitmap.h"
#include "platform/bgr_scaler.h"
#include "platform/libav_owners.h"
#include "platform/yuv_scaler.h"

namespace quorlane::platform {
namespace {

// Output pictures above this many pixels are refused (8K UHD is about half of it).
constexpr int64_t kMaxFramePixels = int64_t{1} << 26;
// Most pictures a reordering stream shows before the key frame stored ahead of them.
constexpr int32_t kLongestReorder = 16;

AVCodecID codecForFourCC(uint32_t fourcc) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  return av_codec_get_id(tables, fourcc);
}

class CodecFrameDecoder : public AviFrameDecoder {
 public:
  CodecFrameDecoder(std::unique_ptr<VideoChunks> chunks, int32_t width, int32_t height, int outputBitCount)
      : chunks_(std::move(chunks)), width_(width), height_(height), outputBitCount_(outputBitCount) {}

  bool open(const BitmapInfoHeader& format, const AVCodec* codec) {
    context_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    received_.reset(av_frame_alloc());
    current_.reset(av_frame_alloc());
    scaled_.reset(av_frame_alloc());
    if (!context_ || !packet_ || !received_ || !current_ || !scaled_) return false;
    context_->codec_tag = format.compression;
    context_->width = width_;
    context_->height = height_;
    context_->bits_per_coded_sample = format.bitCount;
    context_->thread_count = 0;
    if (!setCodecData(format)) return false;
    return avcodec_open2(context_.get(), codec, nullptr) == 0;
  }

  const BitmapInfoHeader* getFrame(int32_t n) override {
    if (n < 0 || n >= chunks_->count()) return nullptr;
    const int32_t chunk = chunks_->shownChunk(n);
    if (chunk == shownChunk_ && !bitmap_.empty()) return bitmap_.header();
    if (chunk < 0) return showBlack();
    if (chunk != currentChunk_ && !decodeTo(chunk)) return nullptr;
    return show();
  }

  bool drawPlanes(int32_t n, const YuvPlanes& planes, bool chromaLeft) override {
    if (n < 0 || n >= chunks_->count()) return false;
    const int32_t chunk = chunks_->shownChunk(n);
    if (chunk < 0) {
      fillBlack(planes);
      return true;
    }
    if (chunk != currentChunk_ && !decodeTo(chunk)) return false;
    return yuvScaler_.scale(*current_, planes, width_, height_, chromaLeft);
  }

 private:
  // Bytes of the format beyond its header go to the decoder as its extra data; for up to 8 bits
  // per pixel the colour table that follows the header is the palette.
  bool setCodecData(const BitmapInfoHeader& format) {
    const std::vector<uint8_t>& bytes = chunks_->format();
    const size_t extraSize = bytes.size() - sizeof(BitmapInfoHeader);
    if (extraSize > 0) {
      context_->extradata = static_cast<uint8_t*>(av_mallocz(extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!context_->extradata) return false;
      std::memcpy(context_->extradata, bytes.data() + sizeof(BitmapInfoHeader), extraSize);
      context_->extradata_size = static_cast<int>(extraSize);
    }
    if (format.bitCount >= 1 && format.bitCount <= 8) {
      const size_t tableStart = std::min<size_t>(std::max<size_t>(format.size, sizeof format), bytes.size());
      const size_t entries = std::min<size_t>((bytes.size() - tableStart) / 4, size_t{1} << format.bitCount);
      palette_.assign(AVPALETTE_COUNT, 0);
      for (size_t i = 0; i < entries; ++i) {
        const uint8_t* entry = bytes.data() + tableStart + 4 * i;
        palette_[i] = 0xFF000000u | static_cast<uint32_t>(entry[2]) << 16 | static_cast<uint32_t>(entry[1]) << 8 | entry[0];
      }
    }
    return true;
  }

  enum class Outcome { Found, Missing, Reordering };

  // Decodes on when that reaches the chunk no later than starting again at its key frame; starts
  // again otherwise, and once more when the stream turns out to reorder its pictures.
  bool decodeTo(int32_t chunk) {
    Outcome outcome = canContinueTo(chunk) ? decodeUntil(chunk) : Outcome::Missing;
    if (outcome != Outcome::Found) {
      restartFor(chunk);
      outcome = decodeUntil(chunk);
    }
    if (outcome == Outcome::Reordering) {
      restartFor(chunk);
      outcome = decodeUntil(chunk);
    }
    return outcome == Outcome::Found;
  }

  bool canContinueTo(int32_t chunk) const {
    if (chunk <= currentChunk_ || (reordering_ && !synced_)) return false;
    if (chunk < nextChunk_) return true;  // sent already: still inside the decoder
    return !draining_ && chunks_->decodeStart(chunk) <= nextChunk_;
  }

  // Pictures of a stream without reordering carry their chunk number as time stamp. A reordering
  // stream gives its pictures in display order: the k-th picture out is the k-th chunk with data.
  // After a restart those are counted from a key frame whose own picture is recognised by its time
  // stamp; decoding starts one key frame earlier, so that the pictures shown before that key
  // frame (stored after it) have their references.
  void restartFor(int32_t chunk) {
    avcodec_flush_buffers(context_.get());
    av_frame_unref(current_.get());
    currentChunk_ = -1;
    draining_ = false;
    paletteSent_ = false;
    ordinal_ = 0;
    if (!reordering_) {
      nextChunk_ = chunks_->decodeStart(chunk);
      return;
    }
    const int32_t rank = chunks_->pictureRank(chunk);
    syncChunk_ = chunks_->decodeStart(chunks_->pictureChunk(std::max(rank - kLongestReorder, 0)));
    if (chunks_->size(syncChunk_) == 0) syncChunk_ = chunks_->pictureChunk(chunks_->pictureRank(syncChunk_));
    nextChunk_ = syncChunk_ > 0 ? chunks_->decodeStart(syncChunk_ - 1) : 0;
    synced_ = false;
    laterBeforeSync_ = 0;
  }

  static int64_t timeStamp(const AVFrame& frame) {
    return frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
  }

  // The chunk whose picture the frame is; -1 when it cannot be told (yet).
  int32_t chunkOfPicture(const AVFrame& frame) {
    const int64_t stamp = timeStamp(frame);
    const int64_t ordinal = ordinal_++;
    if (!reordering_) return stamp >= 0 && stamp < chunks_->count() ? static_cast<int32_t>(stamp) : -1;
    if (!synced_) {
      if (stamp != syncChunk_) {
        if (stamp > syncChunk_) ++laterBeforeSync_;  // shown before the key frame, stored after it
        return -1;
      }
      synced_ = true;
      rankOffset_ = chunks_->pictureRank(syncChunk_) + laterBeforeSync_ - ordinal;
    }
    const int64_t rank = rankOffset_ + ordinal;
    return rank >= 0 && rank < chunks_->pictureCount() ? chunks_->pictureChunk(static_cast<int32_t>(rank)) : -1;
  }

  Outcome decodeUntil(int32_t chunk) {
    for (;;) {
      const int result = avcodec_receive_frame(context_.get(), received_.get());
      if (result == 0) {
        if (!reordering_ && context_->has_b_frames > 0) {
          reordering_ = true;
          av_frame_unref(received_.get());
          return Outcome::Reordering;
        }
        const int32_t identified = chunkOfPicture(*received_);
        if (identified < 0) {
          av_frame_unref(received_.get());
          continue;
        }
        av_frame_unref(current_.get());
        av_frame_move_ref(current_.get(), received_.get());
        currentChunk_ = identified;
        if (identified >= chunk) return identified == chunk ? Outcome::Found : Outcome::Missing;
      } else if (result == AVERROR(EAGAIN)) {
        if (!sendNextChunk()) return Outcome::Missing;
      } else if (result == AVERROR_EOF) {
        return Outcome::Missing;
      }
      // Any other answer: the decoder dropped a picture it could not decode; go on.
    }
  }

  bool sendNextChunk() {
    const int32_t count = chunks_->count();
    while (nextChunk_ < count && chunks_->size(nextChunk_) == 0) ++nextChunk_;  // repeats: nothing to decode
    if (nextChunk_ >= count) {
      if (draining_) return false;
      draining_ = true;
      return avcodec_send_packet(context_.get(), nullptr) == 0;
    }
    const int32_t chunk = nextChunk_++;
    const int64_t size = chunks_->size(chunk);
    if (size > chunks_->fileSize() || av_new_packet(packet_.get(), static_cast<int>(size)) != 0) return true;
    if (!chunks_->readInto(chunk, packet_->data, size)) {
      av_packet_unref(packet_.get());
      return true;  // an unreadable chunk gives no picture
    }
    if (!palette_.empty() && !paletteSent_) {
      uint8_t* side = av_packet_new_side_data(packet_.get(), AV_PKT_DATA_PALETTE, AVPALETTE_SIZE);
      if (side) std::memcpy(side, palette_.data(), AVPALETTE_SIZE);
      paletteSent_ = true;
    }
    packet_->pts = chunk;
    packet_->dts = chunk;
    if (chunks_->decodeStart(chunk) == chunk) packet_->flags |= AV_PKT_FLAG_KEY;
    avcodec_send_packet(context_.get(), packet_.get());  // a packet refused is a picture dropped
    av_packet_unref(packet_.get());
    return true;
  }

  const BitmapInfoHeader* showBlack() {
    if (bitmap_.empty() && !bitmap_.allocate(width_, height_, outputBitCount_, 0)) return nullptr;
    std::memset(bitmap_.pixels(), 0, static_cast<size_t>(bitmap_.imageSize()));
    shownChunk_ = -1;
    return bitmap_.header();
  }

  // Y 16, Cb and Cr 128.
  void fillBlack(const YuvPlanes& planes) const {
    for (int c = 0; c < 3; ++c) {
      const int32_t rows = c == 0 ? height_ : (height_ + 1) / 2;
      const auto bytes = static_cast<size_t>(c == 0 ? width_ : (width_ + 1) / 2);
      for (int32_t y = 0; y < rows; ++y) std::memset(planes.data[c] + y * planes.pitch[c], c == 0 ? 16 : 128, bytes);
    }
  }

  const BitmapInfoHeader* show() {
    const AVFrame& frame = *current_;
    if (frame.width <= 0 || frame.height <= 0 || frame.format < 0) return nullptr;
    if (bitmap_.empty() && !bitmap_.allocate(width_, height_, outputBitCount_, 0)) return nullptr;
    const AVPixelFormat target = outputBitCount_ == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    // swscale may write past the end of a row, so it fills a padded picture of its own; the rows
    // then go into the bitmap bottom-up.
    if (!scaled_->data[0]) {
      scaled_->format = target;
      scaled_->width = width_;
      scaled_->height = height_;
      if (av_frame_get_buffer(scaled_.get(), 0) != 0) return nullptr;
    }
    if (scaler_.scale(frame, width_, height_, target, scaled_->data[0], scaled_->linesize[0]) <= 0) return nullptr;
    const size_t rowBytes = static_cast<size_t>(width_) * (outputBitCount_ / 8);
    for (int32_t y = 0; y < height_; ++y) {
      std::memcpy(bitmap_.rowFromTop(y), scaled_->data[0] + static_cast<ptrdiff_t>(y) * scaled_->linesize[0], rowBytes);
    }
    shownChunk_ = currentChunk_;
    return bitmap_.header();
  }

  std::unique_ptr<VideoChunks> chunks_;
  int32_t width_;
  int32_t height_;
  int outputBitCount_;
  CodecContextPtr context_;
  PacketPtr packet_;
  FramePtr received_;
  FramePtr current_;
  FramePtr scaled_;
  BgrScaler scaler_;
  YuvScaler yuvScaler_;
  std::vector<uint32_t> palette_;
  bool paletteSent_ = false;
  int32_t nextChunk_ = 0;      // next chunk to send
  int32_t currentChunk_ = -1;  // chunk of the picture in current_
  int32_t shownChunk_ = -2;    // chunk of the picture in bitmap_
  bool draining_ = false;
  bool reordering_ = false;
  int64_t ordinal_ = 0;        // pictures out since the last restart
  int32_t syncChunk_ = 0;
  bool synced_ = false;
  int32_t laterBeforeSync_ = 0;
  int64_t rankOffset_ = 0;
  PackedBitmap bitmap_;
};

}  // namespace

std::unique_ptr<AviFrameDecoder> openCodecFrameDecoder(std::unique_ptr<VideoChunks> chunks,
                                                       const BitmapInfoHeader& format, int outputBitCount) {
  const int64_t width = format.width;
  const int64_t height = std::abs(static_cast<int64_t>(format.height));
  if (width < 1 || width > kMaxFrameSide || height < 1 || height > kMaxFrameSide || width * height > kMaxFramePixels) {
    return nullptr;
  }
  AVCodecID id = codecForFourCC(format.compression);
  if (id == AV_CODEC_ID_NONE) id = codecForFourCC(chunks->header().fccHandler);
  if (id == AV_CODEC_ID_NONE) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return nullptr;
  auto decoder = std::make_unique<CodecFrameDecoder>(std::move(chunks), static_cast<int32_t>(width),
                                                     static_cast<int32_t>(height), outputBitCount);
  if (!decoder->open(format, codec)) return nullptr;
  return decoder;
}

}  // namespace quorlane::platform
