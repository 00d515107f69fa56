#include "engine/audio/audio_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace quorlane::audio {
namespace {

constexpr int kParts = 3;
constexpr int kSteps = 12;
constexpr int kLayer1Buffered = 448;
constexpr int kLayer1Kept = 64;
constexpr int kMaxLayer1Allocation = 14;

// Scale factors a Layer II SCFSI value sends.
int scaleFactorsSent(int scfsi) { return scfsi == 0 ? 3 : scfsi == 2 ? 1 : 2; }

int differenceClass(int d) { return d <= -3 ? 0 : d <= -1 ? 1 : d == 0 ? 2 : d <= 2 ? 3 : 4; }

// The code of a sample divided by its scale factor (x in -1..1) on a quantiser of `steps` levels
// with codeBits-bit codes. |x| of 1 or more (a peak on or above its scale factor) would give a
// code beyond the last step; it is held at the last step.
uint32_t quantiseSample(double x, int steps, int codeBits) {
  const double a = static_cast<double>(steps) / static_cast<double>(1 << codeBits);
  double y = a * x + (a - 1.0);
  const bool positive = y >= 0.0;
  if (!positive) y += 1.0;
  const int64_t half = int64_t{1} << (codeBits - 1);
  int64_t code = static_cast<int64_t>(std::max(y, 0.0) * static_cast<double>(half));
  if (positive) code |= half;
  return static_cast<uint32_t>(std::clamp<int64_t>(code, 0, steps - 1));
}

// Where the greedy allocation stands: each subband and channel's mask-to-noise ratio, and
// whether it can take another step.
struct AllocationState {
  double mnr[kMaxChannels][kSubbands];
  bool full[kMaxChannels][kSubbands];

  // The subband and channel with the smallest ratio among those not full; false when all are.
  bool smallest(int channels, int limit, int& subband, int& channel) const {
    double smallestMnr = 999999.0;
    subband = -1;
    for (int sb = 0; sb < limit; ++sb) {
      for (int ch = 0; ch < channels; ++ch) {
        if (!full[ch][sb] && mnr[ch][sb] < smallestMnr) {
          smallestMnr = mnr[ch][sb];
          subband = sb;
          channel = ch;
        }
      }
    }
    return subband >= 0;
  }
};

// The 16-bit CRC of ISO/IEC 11172-3: generator 0x8005, most significant bit first.
class Crc16 {
 public:
  void add(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      const bool carry = ((crc_ >> 15) & 1) != (((value >> i) & 1) != 0);
      crc_ = static_cast<uint16_t>(crc_ << 1);
      if (carry) crc_ ^= 0x8005;
    }
  }
  uint16_t value() const { return crc_; }

 private:
  uint16_t crc_ = 0xFFFF;
};

}  // namespace

struct AudioEncoder::WorkAreas {
  int16_t samples[kMaxChannels][1152];
  double history[kMaxChannels][1024];  // the 512-value window history, written twice
  int historyOffset[kMaxChannels];
  double subband[kMaxChannels][kParts][kSteps][kSubbands];
  double joint[kParts][kSteps][kSubbands];
  int scale[kMaxChannels][kParts][kSubbands];
  int jointScale[kParts][kSubbands];
  int scfsi[kMaxChannels][kSubbands];
  int allocation[kMaxChannels][kSubbands];
  double smr[kMaxChannels][kSubbands];
  double largestScale[kMaxChannels][kSubbands];
  uint32_t codes[kMaxChannels][kParts][kSteps][kSubbands];
};

AudioEncoder::AudioEncoder(JobContext& job)
    : job_(job),
      params_(job.params),
      writer_(job.diagnostics()),
      input_(job),
      kernels_(selectAudioKernels(job.params.referenceKernels != 0)) {}

AudioEncoder::~AudioEncoder() = default;

bool AudioEncoder::run() {
  if (!writer_.open(job_.audioStreamName)) return false;
  const bool ok = setUp() && encodeFrames();
  writer_.padToByte();
  writer_.close();
  if (ok && writer_.writeFailed()) {
    // The last block goes out on close: a full disk there is a failure too.
    job_.diagnostics().format("Could not write to file %s", job_.audioStreamName.c_str());
    return false;
  }
  return ok;
}

bool AudioEncoder::setUp() {
  if (!input_.start()) return false;
  const AudioSettings& a = params_.audio;
  sampleRate_ = job_.audioSampleRate;
  const int frequencyIndex = samplingFrequencyIndex(sampleRate_);
  if (frequencyIndex < 0) {
    job_.diagnostics().post("Unknown audio sampling rate");
    return false;
  }
  bitRateKbps_ = bitRateKbps(a.layer, a.bitrateIndex);
  if (bitRateKbps_ == 0) {
    job_.diagnostics().post("Free-format audio bit rates are not supported.");
    return false;
  }
  try {
    constants_ = std::make_unique<KernelConstants>();
    work_ = std::make_unique<WorkAreas>();
    model2_ = std::make_unique<PsychoModel2>(kernels_, *constants_);
    model1_ = std::make_unique<PsychoModel1>();
  } catch (const std::bad_alloc&) {
    job_.diagnostics().post("Could not allocate memory for audio buffers.");
    return false;
  }
  std::memset(work_.get(), 0, sizeof(WorkAreas));

  header_ = AudioFrameHeader{};
  header_.layer = a.layer;
  header_.errorProtection = a.errorProtection;
  header_.bitrateIndex = a.bitrateIndex;
  header_.samplingFrequency = frequencyIndex;
  header_.privateBit = a.privateBit;
  header_.mode = a.mode;
  header_.copyright = a.copyright;
  header_.original = a.original;
  header_.emphasis = a.emphasis;

  layout_ = AudioFrameLayout{};
  layout_.codingMode = a.mode;
  layout_.channels = a.mode == 3 ? 1 : 2;
  if (a.layer == 2) {
    layout_.table = &chooseAllocationTable(sampleRate_, bitRateKbps_ / layout_.channels);
    layout_.tableNumber = layout_.table->number;
    layout_.subbandLimit = layout_.table->subbandLimit;
  } else {
    layout_.subbandLimit = kSubbands;
  }
  layout_.jointBound = a.mode == 1 ? boundForExtension(0) : layout_.subbandLimit;

  const bool verbose = params_.verbose != 0;
  model2_->reset(sampleRate_, a.layer, job_.diagnostics(), verbose);
  model1_->reset(sampleRate_, a.layer, bitRateKbps_ / layout_.channels);

  samplesPerFrame_ = a.layer == 1 ? 384 : 1152;
  bitsPerSlot_ = a.layer == 1 ? 32 : 8;
  const double averageSlots = (samplesPerFrame_ / rateKhz()) * (bitRateKbps_ / static_cast<double>(bitsPerSlot_));
  wholeSlots_ = static_cast<int>(averageSlots);
  fraction_ = averageSlots - wholeSlots_;
  if (verbose) {
    job_.diagnostics().format("   slots/frame = %d.", wholeSlots_);
    job_.diagnostics().format("   frac SpF=%.3f, tot bitrate=%d kbps, s freq=%.1f kHz.", fraction_, bitRateKbps_,
                              rateKhz());
    if (fraction_ != 0.0) job_.diagnostics().post("   Fractional number of slots, padding required.");
  }
  slotLag_ = -fraction_;
  bitsSent_ = 0.0;
  framesWritten_ = 0;
  return true;
}

bool AudioEncoder::encodeFrames() {
  while (loadFrameSamples() > 0) {
    if (job_.abortPending()) return false;
    if (writer_.writeFailed()) {
      job_.diagnostics().format("Could not write to file %s", job_.audioStreamName.c_str());
      return false;
    }
    decidePadding();
    analyse();
    computeScaleFactors();
    computeMaskingRatios();
    if (header_.layer == 2) chooseScaleFactorSelection();
    decideJointStereo();
    const int unused = allocateBits();
    quantise();
    writeFrame(unused);

    const double frameBits = writer_.bitCount() - bitsSent_;
    const long bits = static_cast<long>(frameBits);
    if (bits % bitsPerSlot_ != 0)
      job_.diagnostics().format("   Sent %ld bits = %ld slots plus %ld\n", bits, bits / bitsPerSlot_, bits % bitsPerSlot_);
    bitsSent_ += static_cast<double>(bits);
    ++framesWritten_;
  }
  if (framesWritten_ > 0) {
    const double bitsPerSample = bitsSent_ / (static_cast<double>(framesWritten_) * samplesPerFrame_);
    job_.diagnostics().format("   Avg slots/frame = %.3f; b/smp = %.2f; br = %.3f kbps.",
                              bitsSent_ / (static_cast<double>(framesWritten_) * bitsPerSlot_), bitsPerSample,
                              bitsPerSample * rateKhz());
  }
  return true;
}

int AudioEncoder::loadFrameSamples() {
  WorkAreas& w = *work_;
  const int channels = layout_.channels;
  int16_t interleaved[2 * 1152];
  if (header_.layer == 2) {
    const int got = input_.readSamples(interleaved, channels * 1152);
    if (got <= 0) return 0;
    for (int i = 0; i < 1152; ++i) {
      w.samples[0][i] = interleaved[channels * i];
      w.samples[1][i] = channels == 2 ? interleaved[2 * i + 1] : 0;
    }
    return got;
  }
  const int got = input_.readSamples(interleaved, channels * 384);
  if (got <= 0) return 0;
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    std::memmove(w.samples[ch], w.samples[ch] + 384, kLayer1Kept * sizeof(int16_t));
    for (int i = 0; i < 384; ++i)
      w.samples[ch][kLayer1Kept + i] = ch < channels ? interleaved[channels * i + ch] : 0;
  }
  return got;
}

void AudioEncoder::decidePadding() {
  header_.padding = 0;
  if (fraction_ != 0.0) {
    if (slotLag_ > fraction_ - 1.0) {
      slotLag_ -= fraction_;
    } else {
      slotLag_ += 1.0 - fraction_;
      header_.padding = 1;
    }
  }
  availableBits_ = (wholeSlots_ + header_.padding) * bitsPerSlot_;
}

void AudioEncoder::analyse() {
  WorkAreas& w = *work_;
  const int parts = header_.layer == 2 ? kParts : 1;
  for (int p = 0; p < parts; ++p) {
    for (int s = 0; s < kSteps; ++s) {
      for (int ch = 0; ch < layout_.channels; ++ch) {
        const int16_t* next = w.samples[ch] + (p * kSteps + s) * 32;
        double* history = w.history[ch];
        const int offset = w.historyOffset[ch];
        for (int i = 0; i < 32; ++i) {
          const double value = next[31 - i] / 32768.0;
          history[offset + i] = value;
          history[offset + i + 512] = value;
        }
        kernels_.analyzeSubbands(history, offset, *constants_, w.subband[ch][p][s]);
        w.historyOffset[ch] = (offset + 480) % 512;
      }
    }
  }
}

void AudioEncoder::computeScaleFactors() {
  WorkAreas& w = *work_;
  const auto& table = scaleFactorTable();
  const int parts = header_.layer == 2 ? kParts : 1;
  const int limit = layout_.subbandLimit;
  auto peakOf = [](const double (*block)[kSubbands], int sb) {
    double peak = 0.0;
    for (int s = 0; s < kSteps; ++s) peak = std::max(peak, std::fabs(block[s][sb]));
    return peak;
  };
  auto indexOf = [&](double peak) {
    return header_.layer == 2 ? scaleIndexLayer2(peak) : scaleIndexLayer1(peak);
  };
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    for (int sb = 0; sb < kSubbands; ++sb) {
      int smallest = kSilenceScaleIndex;
      for (int p = 0; p < parts; ++p) {
        w.scale[ch][p][sb] = (ch < layout_.channels && sb < limit) ? indexOf(peakOf(w.subband[ch][p], sb))
                                                                   : kSilenceScaleIndex;
        smallest = std::min(smallest, w.scale[ch][p][sb]);
      }
      w.largestScale[ch][sb] = sb < limit ? table[smallest] : kSilenceScaleFactor;
    }
  }
  if (layout_.codingMode != 1) return;
  for (int p = 0; p < parts; ++p) {
    for (int s = 0; s < kSteps; ++s)
      for (int sb = 0; sb < limit; ++sb) w.joint[p][s][sb] = (w.subband[0][p][s][sb] + w.subband[1][p][s][sb]) / 2.0;
    for (int sb = 0; sb < limit; ++sb) w.jointScale[p][sb] = indexOf(peakOf(w.joint[p], sb));
  }
}

void AudioEncoder::computeMaskingRatios() {
  WorkAreas& w = *work_;
  if (params_.audio.psychoacousticModel == 1) {
    const int16_t* newSamples[2] = {w.samples[0], w.samples[1]};
    if (header_.layer == 1) {
      newSamples[0] += kLayer1Kept;
      newSamples[1] += kLayer1Kept;
    }
    model1_->computeMaskingRatios(newSamples, layout_.channels, w.largestScale, w.smr);
    return;
  }
  for (int ch = 0; ch < layout_.channels; ++ch) model2_->computeMaskingRatios(w.samples[ch], ch, w.smr[ch]);
}

void AudioEncoder::chooseScaleFactorSelection() {
  WorkAreas& w = *work_;
  for (int ch = 0; ch < layout_.channels; ++ch) {
    for (int sb = 0; sb < layout_.subbandLimit; ++sb) {
      int* sf = w.scale[ch][0] + sb;  // parts are kSubbands apart
      int& s1 = sf[0];
      int& s2 = sf[kSubbands];
      int& s3 = sf[2 * kSubbands];
      const int pattern = scaleFactorPattern(differenceClass(s1 - s2), differenceClass(s2 - s3));
      int& scfsi = w.scfsi[ch][sb];
      switch (pattern) {
        case 0x123: scfsi = 0; break;
        case 0x122: scfsi = 3; s3 = s2; break;
        case 0x133: scfsi = 3; s2 = s3; break;
        case 0x113: scfsi = 1; s2 = s1; break;
        case 0x111: scfsi = 2; s2 = s3 = s1; break;
        case 0x222: scfsi = 2; s1 = s3 = s2; break;
        case 0x333: scfsi = 2; s1 = s2 = s3; break;
        default: scfsi = 2; s1 = s2 = s3 = std::min(s1, s3); break;  // 0x444
      }
    }
  }
}

int AudioEncoder::allocationWidth(int subband) const {
  return header_.layer == 2 ? layout_.table->width[subband] : 4;
}

int AudioEncoder::largestAllocation(int subband) const {
  return header_.layer == 2 ? layout_.table->largestAllocation(subband) : kMaxLayer1Allocation;
}

double AudioEncoder::snrOf(int subband, int allocation) const {
  if (header_.layer == 1) return snrOfLayer1Allocation(allocation);
  return snrOfLayer2Class(layout_.table->classOf[subband][allocation]);
}

// Bits of one subband's samples in a frame at an allocation value.
int AudioEncoder::sampleBitsOf(int subband, int allocation) const {
  if (allocation == 0) return 0;
  if (header_.layer == 1) return kSteps * (allocation + 1);
  return kSteps * quantiserClasses()[layout_.table->classOf[subband][allocation]].granuleBits();
}

QuantiserClass AudioEncoder::quantiserOf(int subband, int allocation) const {
  if (header_.layer == 2) return quantiserClasses()[layout_.table->classOf[subband][allocation]];
  const int codeBits = allocation + 1;
  return QuantiserClass{(1 << codeBits) - 1, codeBits, 0};
}

// The header, its CRC and the allocation fields.
int AudioEncoder::headerAndAllocationBits() const {
  int bits = 32 + (header_.errorProtection ? 16 : 0);
  for (int sb = 0; sb < layout_.subbandLimit; ++sb)
    bits += allocationWidth(sb) * (sb < layout_.jointBound ? layout_.channels : 1);
  return bits;
}

// Scale factors (and for Layer II their selection) that a subband with samples sends.
int AudioEncoder::sideInformationBits(int channel, int subband) const {
  return header_.layer == 2 ? 2 + 6 * scaleFactorsSent(work_->scfsi[channel][subband]) : 6;
}

int AudioEncoder::bitsForNoAudibleNoise() const {
  const WorkAreas& w = *work_;
  const int channels = layout_.channels;
  const int bound = layout_.jointBound;
  int bits = headerAndAllocationBits();
  for (int sb = 0; sb < layout_.subbandLimit; ++sb) {
    const int searchLimit = (1 << allocationWidth(sb)) - 3;
    auto stepFor = [&](int ch, int from) {
      for (int a = from; a <= searchLimit; ++a)
        if (snrOf(sb, a) >= w.smr[ch][sb]) return a;
      return searchLimit + 1;
    };
    if (sb < bound) {
      for (int ch = 0; ch < channels; ++ch) {
        const int a = stepFor(ch, 0);
        if (a > 0) bits += sampleBitsOf(sb, a) + sideInformationBits(ch, sb);
      }
    } else {
      int a = stepFor(0, 0);
      if (channels == 2) a = stepFor(1, a);
      if (a > 0) {
        bits += sampleBitsOf(sb, a);
        for (int ch = 0; ch < channels; ++ch) bits += sideInformationBits(ch, sb);
      }
    }
  }
  return bits;
}

void AudioEncoder::decideJointStereo() {
  if (layout_.codingMode != 1) return;
  header_.mode = 0;
  header_.modeExtension = 0;
  layout_.jointBound = layout_.subbandLimit;
  if (bitsForNoAudibleNoise() <= availableBits_) return;
  header_.mode = 1;
  for (int extension = 3; extension >= 0; --extension) {
    header_.modeExtension = extension;
    layout_.jointBound = boundForExtension(extension);
    if (bitsForNoAudibleNoise() <= availableBits_) return;
  }
}

// Greedy allocation: the subband and channel with the smallest mask-to-noise ratio gets the
// next step while the bits last. Serves both layers.
int AudioEncoder::allocateBits() {
  WorkAreas& w = *work_;
  const int channels = layout_.channels;
  const int limit = layout_.subbandLimit;
  const int remaining = availableBits_ - headerAndAllocationBits();

  AllocationState state;
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    for (int sb = 0; sb < kSubbands; ++sb) {
      w.allocation[ch][sb] = 0;
      state.mnr[ch][sb] = snrOf(sb < limit ? sb : 0, 0) - w.smr[ch][sb];
      state.full[ch][sb] = ch >= channels || sb >= limit;
    }
  }
  int used = 0;
  int sb = 0;
  int ch = 0;
  while (state.smallest(channels, limit, sb, ch)) {
    const int current = w.allocation[ch][sb];
    const int next = current + 1;
    // Above the joint-stereo bound both channels share the subband's samples.
    const bool shared = sb >= layout_.jointBound && channels == 2;
    int increment = sampleBitsOf(sb, next) - sampleBitsOf(sb, current);
    if (current == 0) {
      increment += sideInformationBits(ch, sb);
      if (shared) increment += sideInformationBits(1 - ch, sb);
    }
    if (used + increment <= remaining) {
      w.allocation[ch][sb] = next;
      used += increment;
      state.mnr[ch][sb] = snrOf(sb, next) - w.smr[ch][sb];
      if (next >= largestAllocation(sb)) state.full[ch][sb] = true;
    } else {
      state.full[ch][sb] = true;
    }
    if (shared) {
      const int other = 1 - ch;
      w.allocation[other][sb] = w.allocation[ch][sb];
      state.full[other][sb] = state.full[ch][sb];
      state.mnr[other][sb] = snrOf(sb, w.allocation[other][sb]) - w.smr[other][sb];
    }
  }
  return remaining - used;
}

void AudioEncoder::quantise() {
  WorkAreas& w = *work_;
  const auto& table = scaleFactorTable();
  const int parts = header_.layer == 2 ? kParts : 1;
  const bool verbose = params_.verbose != 0;
  for (int p = 0; p < parts; ++p) {
    for (int s = 0; s < kSteps; ++s) {
      for (int sb = 0; sb < layout_.subbandLimit; ++sb) {
        const int coded = sb < layout_.jointBound ? layout_.channels : 1;
        const bool joint = sb >= layout_.jointBound;
        for (int ch = 0; ch < coded; ++ch) {
          const int allocation = w.allocation[ch][sb];
          if (allocation == 0) continue;
          const double sample = joint ? w.joint[p][s][sb] : w.subband[ch][p][s][sb];
          const double x = sample / table[joint ? w.jointScale[p][sb] : w.scale[ch][p][sb]];
          if (verbose && std::fabs(x) > 1.0)
            job_.diagnostics().format("   Not scaled properly %d %d %d %d.", ch, p, s, sb);
          const QuantiserClass q = quantiserOf(sb, allocation);
          w.codes[ch][p][s][sb] = quantiseSample(x, q.steps, q.codeBits);
        }
      }
    }
  }
}

uint16_t AudioEncoder::frameCrc() const {
  const WorkAreas& w = *work_;
  Crc16 crc;
  for (const HeaderField& field : protectedHeaderFields()) crc.add(field.value, field.bits);
  for (int sb = 0; sb < layout_.subbandLimit; ++sb) {
    const int coded = sb < layout_.jointBound ? layout_.channels : 1;
    for (int ch = 0; ch < coded; ++ch) crc.add(w.allocation[ch][sb], allocationWidth(sb));
  }
  if (header_.layer == 2) {
    for (int sb = 0; sb < layout_.subbandLimit; ++sb)
      for (int ch = 0; ch < layout_.channels; ++ch)
        if (w.allocation[ch][sb] > 0) crc.add(w.scfsi[ch][sb], 2);
  }
  return crc.value();
}

std::array<AudioEncoder::HeaderField, 9> AudioEncoder::protectedHeaderFields() const {
  return {{{header_.bitrateIndex, 4},
           {header_.samplingFrequency, 2},
           {header_.padding, 1},
           {header_.privateBit, 1},
           {header_.mode, 2},
           {header_.modeExtension, 2},
           {header_.copyright, 1},
           {header_.original, 1},
           {header_.emphasis, 2}}};
}

void AudioEncoder::writeHeader() {
  writer_.writeBits(0xFFF, 12);
  writer_.writeBits(header_.id, 1);
  writer_.writeBits(4 - header_.layer, 2);
  writer_.writeBits(header_.errorProtection ? 0 : 1, 1);
  for (const HeaderField& field : protectedHeaderFields()) writer_.writeBits(field.value, field.bits);
}

void AudioEncoder::writeFrame(int unusedBits) {
  writeHeader();
  if (header_.errorProtection) writer_.writeBits(frameCrc(), 16);
  if (header_.layer == 2) {
    writeLayer2Body();
  } else {
    writeLayer1Body();
  }
  while (unusedBits > 0) {
    const int n = std::min(unusedBits, 32);
    writer_.writeBits(0, n);
    unusedBits -= n;
  }
}

void AudioEncoder::writeLayer2Body() {
  const WorkAreas& w = *work_;
  const int limit = layout_.subbandLimit;
  const int channels = layout_.channels;
  const int bound = layout_.jointBound;
  for (int sb = 0; sb < limit; ++sb) {
    const int coded = sb < bound ? channels : 1;
    for (int ch = 0; ch < coded; ++ch) writer_.writeBits(w.allocation[ch][sb], allocationWidth(sb));
  }
  for (int sb = 0; sb < limit; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (w.allocation[ch][sb] > 0) writer_.writeBits(w.scfsi[ch][sb], 2);
  for (int sb = 0; sb < limit; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      if (w.allocation[ch][sb] == 0) continue;
      const int scfsi = w.scfsi[ch][sb];
      writer_.writeBits(w.scale[ch][0][sb], 6);
      if (scfsi == 0) writer_.writeBits(w.scale[ch][1][sb], 6);
      if (scfsi != 2) writer_.writeBits(w.scale[ch][2][sb], 6);
    }
  }
  for (int granule = 0; granule < kParts * kSteps / 3; ++granule) {
    const int p = granule / 4;
    const int s0 = (granule % 4) * 3;
    for (int sb = 0; sb < limit; ++sb) {
      const int coded = sb < bound ? channels : 1;
      for (int ch = 0; ch < coded; ++ch) {
        const int allocation = w.allocation[ch][sb];
        if (allocation == 0) continue;
        const QuantiserClass& q = quantiserClasses()[layout_.table->classOf[sb][allocation]];
        const uint32_t* c = &w.codes[ch][p][s0][sb];
        const uint32_t c1 = c[0];
        const uint32_t c2 = c[kSubbands];
        const uint32_t c3 = c[2 * kSubbands];
        if (q.groupedBits > 0) {
          const uint32_t steps = static_cast<uint32_t>(q.steps);
          writer_.writeBits(c1 + steps * (c2 + steps * c3), q.groupedBits);
        } else {
          writer_.writeBits(c1, q.codeBits);
          writer_.writeBits(c2, q.codeBits);
          writer_.writeBits(c3, q.codeBits);
        }
      }
    }
  }
}

void AudioEncoder::writeLayer1Body() {
  const WorkAreas& w = *work_;
  const int channels = layout_.channels;
  const int bound = layout_.jointBound;
  for (int sb = 0; sb < kSubbands; ++sb) {
    const int coded = sb < bound ? channels : 1;
    for (int ch = 0; ch < coded; ++ch) writer_.writeBits(w.allocation[ch][sb], 4);
  }
  for (int sb = 0; sb < kSubbands; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (w.allocation[ch][sb] > 0) writer_.writeBits(w.scale[ch][0][sb], 6);
  for (int s = 0; s < kSteps; ++s) {
    for (int sb = 0; sb < kSubbands; ++sb) {
      const int coded = sb < bound ? channels : 1;
      for (int ch = 0; ch < coded; ++ch) {
        const int allocation = w.allocation[ch][sb];
        if (allocation > 0) writer_.writeBits(w.codes[ch][0][s][sb], allocation + 1);
      }
    }
  }
}

}  // namespace quorlane::audio
