#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "engine/audio/audio_kernels.h"
#include "engine/audio/audio_tables.h"
#include "engine/audio/pcm_input.h"
#include "engine/audio/psycho_model1.h"
#include "engine/audio/psycho_model2.h"
#include "engine/job/bit_writer.h"
#include "engine/job/job_context.h"

namespace quorlane::audio {

// The twelve header values of ISO/IEC 11172-3, in header order.
struct AudioFrameHeader {
  int32_t id = 1;
  int32_t layer = 2;
  int32_t errorProtection = 0;
  int32_t bitrateIndex = 0;
  int32_t samplingFrequency = 0;
  int32_t padding = 0;
  int32_t privateBit = 0;
  int32_t mode = 0;
  int32_t modeExtension = 0;
  int32_t copyright = 0;
  int32_t original = 0;
  int32_t emphasis = 0;
};

// What the header implies for the coding of a frame.
struct AudioFrameLayout {
  int codingMode = 0;                        // the settings' mode
  const AllocationTable* table = nullptr;    // Layer II
  int tableNumber = -1;
  int channels = 2;
  int jointBound = 32;
  int subbandLimit = 32;
};

// One job's audio encoder: owns every work area and the output writer.
class AudioEncoder {
 public:
  explicit AudioEncoder(JobContext& job);
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  // Codes the whole input; true when it ran to the end of the input.
  bool run();

 private:
  struct WorkAreas;

  bool setUp();
  bool encodeFrames();
  int loadFrameSamples();
  void decidePadding();
  void analyse();
  void computeScaleFactors();
  void computeMaskingRatios();
  void chooseScaleFactorSelection();
  void decideJointStereo();
  int headerAndAllocationBits() const;
  int sideInformationBits(int channel, int subband) const;
  int bitsForNoAudibleNoise() const;
  int allocateBits();
  void quantise();
  // The header fields behind the protection bit, in stream order: written, and covered by the CRC.
  struct HeaderField {
    int32_t value;
    int bits;
  };
  std::array<HeaderField, 9> protectedHeaderFields() const;
  uint16_t frameCrc() const;
  void writeFrame(int unusedBits);
  void writeHeader();
  void writeLayer2Body();
  void writeLayer1Body();
  int boundForExtension(int extension) const { return 4 + 4 * extension; }
  int allocationWidth(int subband) const;
  int sampleBitsOf(int subband, int allocation) const;
  double snrOf(int subband, int allocation) const;
  int largestAllocation(int subband) const;
  QuantiserClass quantiserOf(int subband, int allocation) const;
  double rateKhz() const { return sampleRate_ == 44100 ? 44.1 : sampleRate_ / 1000.0; }

  JobContext& job_;
  const EncodeSettings& params_;
  BitWriter writer_;
  PcmInput input_;
  const AudioKernels& kernels_;
  std::unique_ptr<KernelConstants> constants_;
  std::unique_ptr<PsychoModel2> model2_;
  std::unique_ptr<PsychoModel1> model1_;
  std::unique_ptr<WorkAreas> work_;

  AudioFrameHeader header_;
  AudioFrameLayout layout_;
  int sampleRate_ = 0;
  int bitRateKbps_ = 0;
  int samplesPerFrame_ = 1152;
  int bitsPerSlot_ = 8;
  int wholeSlots_ = 0;
  double fraction_ = 0.0;
  double slotLag_ = 0.0;
  int availableBits_ = 0;
  double bitsSent_ = 0.0;
  int64_t framesWritten_ = 0;
};

}  // namespace quorlane::audio
