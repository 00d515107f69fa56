#pragma once
// Group structure and coding order of the frame loop, the 3:2 pulldown cadences and the
// quantiser steps of a group redo: pure functions of the loop's counters.
#include <cstdint>

namespace quorlane {

// What the frame loop codes at coding-order index i.
struct CodingOrderEntry {
  int32_t pictureType = 1;      // 1 I, 2 P, 3 B
  int32_t displayNumber = 0;    // f: source frame number relative to the job's first frame
  int32_t groupStart = 0;       // f0: coding index (and display number) of the group's first picture
  int32_t temporalReference = 0;
  bool anchor = true;           // I or P: the reference pairs swap before it
  int32_t motionRow = 0;        // row of motionRows: 0 for P, (i - 2) mod M + 1 for B
};

CodingOrderEntry codingOrderEntry(int32_t i, int32_t frames, int32_t gopSize, int32_t anchorDistance);

// Pictures of the group starting at f0: N, or N - (M - 1) for the first, at most frames - f0.
int32_t groupLength(int32_t groupStart, int32_t frames, int32_t gopSize, int32_t anchorDistance);

// P and B picture counts of a group of n pictures, for rate control.
struct GroupPictureCounts {
  int32_t p = 0;
  int32_t b = 0;
};
GroupPictureCounts groupPictureCounts(int32_t n, int32_t anchorDistance, bool firstGroup);

// (top_field_first, repeat_first_field) of pulldown 1 or 2 for a source frame number.
struct FieldFlags {
  int32_t topFieldFirst = 0;
  int32_t repeatFirstField = 0;
};
FieldFlags pulldownFlags(int32_t sourceFrame, int32_t pulldown);

// Group redo: the quantiser for encoding a group again after it used `used` bits against the
// target `target` with quantiser q (1..31). tooFew: the group was under its minimum.
int32_t redoQuantiser(double used, double target, int32_t q, bool tooFew);

// Rate targeting: the quantiser value, any real, under which a group that took `used` bits with
// value q would take about `goal` bits, bits taken as proportional to the quantiser value to the
// power -exponent.
double targetedQuantiserValue(double used, double goal, double q, double exponent);
// The exponent of that model from one group coded with two quantiser values; `fallback` when the
// two do not tell (same value, or bits that did not fall with a larger quantiser). Within 0.5..3.
double rateExponentOfValues(double usedA, double qA, double usedB, double qB, double fallback);

}  // namespace quorlane
