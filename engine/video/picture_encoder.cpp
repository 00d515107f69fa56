#include "engine/video/picture_encoder.h"

#include "engine/video/transform.h"

namespace quorlane {

bool PictureEncoder::encode(const PictureCoding& picture, const RowQuantisers& rowQuantisers,
                            const PictureStores& stores, MacroblockInfo* mbInfo, int16_t* blocks,
                            int32_t frameNumber, const SideWork& side) {
  const FrameGeometry& g = context_.geometry;
  const dsp::TransformKernels& kernels = context_.kernels;
  const int32_t rows = g.mb_height2;
  // One step of tasks in this order: prediction and transform of each row; the bit writing, which
  // takes the rows in order on one thread as they become ready (or, where rows are coded on their
  // own, each row's quantisation and coding in its own task, joined afterwards); the side work,
  // which keeps the other threads busy meanwhile; the rebuilding of each row once it is coded. A
  // task waits only for tasks handed out before it. A picture without a reconstruction store is not
  // rebuilt.
  const bool rebuild = stores.reconstruction.y != nullptr;
  const bool rowsOnTheirOwn = coder_.rowsIndependent();
  const int32_t serialTasks = rowsOnTheirOwn ? 0 : 1;
  const int32_t firstRebuild = rows + serialTasks + side.count;
  rowsReady_.reset();
  rowsCoded_.reset();
  if (rowsOnTheirOwn) coder_.beginPicture(picture, rowQuantisers, stores.source, mbInfo, frameNumber);
  bool coded = false;
  pool_.run(firstRebuild + (rebuild ? rows : 0), [&](int32_t task, int32_t participant) {
    if (task < rows) {
      prefetchRows(g, picture, stores.source, task, task + 1);
      prefetchRows(g, picture, stores.prediction, task, task + 1, true);
      predictRows(g, picture, mbInfo, stores.references, stores.prediction, kernels, task, task + 1);
      decideDctTypes(g, picture, stores.source, stores.prediction, mbInfo, task, task + 1);
      transformRows(g, picture, stores.source, stores.prediction, mbInfo, blocks, kernels, task, task + 1);
      if (!rowsOnTheirOwn) {
        rowsReady_.finish(task);
      } else if (coder_.codeRow(picture, task, mbInfo, blocks)) {
        rowsCoded_.finish(task);
      } else {
        rowsCoded_.abandon();
      }
    } else if (task < rows + serialTasks) {
      coded = coder_.codePicture(picture, rowQuantisers, stores.source, mbInfo, blocks, frameNumber, &rowsReady_,
                                 &rowsCoded_);
      if (!coded) rowsCoded_.abandon();
    } else if (task < firstRebuild) {
      side.task(task - rows - serialTasks, participant);
    } else {
      const int32_t row = task - firstRebuild;
      if (!rowsCoded_.await(row)) return;
      prefetchRows(g, picture, stores.prediction, row, row + 1);
      prefetchRows(g, picture, stores.reconstruction, row, row + 1, true);
      reconstructRows(g, picture, stores.prediction, stores.reconstruction, mbInfo, blocks, kernels, context_.matrices,
                      context_.video.intra_dc_precision, row, row + 1);
    }
  });
  return rowsOnTheirOwn ? coder_.finishPicture(picture) : coded;
}

}  // namespace quorlane
