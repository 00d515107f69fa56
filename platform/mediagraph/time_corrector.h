#pragma once
// The time correctors: the video becomes a constant frame rate on the source's timeline and the
// audio a gapless run of samples on the same timeline. Both count in units of their output (frame
// slots, samples) from the timeline's origin.
#include <cstdint>

namespace quorlane::platform::mediagraph {

// Places pictures that start at arbitrary times into the slots of a constant frame rate. The last
// picture that arrived is held until the next one shows how many slots it covers: the held picture
// fills every slot up to the one where the next picture starts (repeated when it covers several,
// dropped when the next one starts in the same slot). The first picture also fills the slots before
// it, so the video starts at the origin.
class VideoTimeCorrector {
 public:
  // A picture arrives that starts in the given slot (rounded from its time). Answers how many
  // times the held picture is to be written now (0: it is dropped); the new picture is held.
  int64_t arrive(int64_t slot);
  // The stream ends in the given slot (the first slot after its last picture). Answers how many
  // times the held picture is to be written: the slots up to the end, at least one.
  int64_t finish(int64_t endSlot);

  int64_t slotsWritten() const { return nextSlot_; }

 private:
  int64_t nextSlot_ = 0;  // the first slot not written yet; the held picture starts there
  bool holding_ = false;
};

// Keeps the audio in step with its timestamps: a block that starts later than the samples written
// so far is preceded by silence, one that starts earlier loses its overlapping front. Differences
// within the tolerance are left alone, so rounding does not chop the sound.
class AudioTimeCorrector {
 public:
  explicit AudioTimeCorrector(int64_t toleranceSamples) : tolerance_(toleranceSamples) {}

  struct Placement {
    int64_t silence = 0;  // samples of silence to write before the block
    int64_t skip = 0;     // samples to drop from the front of the block
  };
  // A block of count samples that starts at the given sample of the timeline.
  Placement place(int64_t start, int64_t count);

  int64_t samplesWritten() const { return written_; }

 private:
  int64_t tolerance_;
  int64_t written_ = 0;
};

}  // namespace quorlane::platform::mediagraph
