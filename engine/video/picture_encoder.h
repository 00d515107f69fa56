#pragma once
// Codes one picture once its macroblock decisions are made: motion-compensated prediction,
// frame/field DCT decision, forward transform, codePicture, inverse quantisation and
// reconstruction into the picture's reference store.
#include <cstdint>
#include <functional>

#include "engine/video/encoder_state.h"
#include "engine/video/mbcoding.h"
#include "engine/video/prediction.h"
#include "engine/video/worker_pool.h"

namespace quorlane {

// The frame stores one picture reads and writes.
struct PictureStores {
  PicturePlanes source;          // the picture being coded
  PredictionReferences references;
  PicturePlanes prediction;      // predFrame
  PicturePlanes reconstruction;  // where the decoded picture goes; none (null planes): not rebuilt
};

// Work of another picture that shares the step of a picture's coding: count independent tasks,
// handed out once the bit writing has begun, before the rebuilding of rows.
struct SideWork {
  int32_t count = 0;
  std::function<void(int32_t task, int32_t participant)> task;
};

class PictureEncoder {
 public:
  // The steps before and after codePicture share their macroblock rows among the pool's threads.
  PictureEncoder(const CodingContext& context, WorkerPool& pool)
      : context_(context),
        pool_(pool),
        coder_(context),
        rowsReady_(context.geometry.mb_height2),
        rowsCoded_(context.geometry.mb_height2) {}

  // False when a coefficient could not be coded (the message went to the sink).
  bool encode(const PictureCoding& picture, const RowQuantisers& rowQuantisers, const PictureStores& stores,
              MacroblockInfo* mbInfo, int16_t* blocks, int32_t frameNumber, const SideWork& side = {});

 private:
  const CodingContext& context_;
  WorkerPool& pool_;
  PictureCoder coder_;
  RowProgress rowsReady_;  // rows predicted and transformed
  RowProgress rowsCoded_;
};

}  // namespace quorlane
