#include "engine/video/picture_encoder.h"

#include "engine/video/transform.h"

namespace quorlane {

bool PictureEncoder::encode(const PictureCoding& picture, int32_t groupQuantiserCode, const PictureStores& stores,
                            MacroblockInfo* mbInfo, int16_t* blocks, int32_t frameNumber) {
  const FrameGeometry& g = context_.geometry;
  const dsp::TransformKernels& kernels = context_.kernels;
  // Every step before and after the bit writing works on its own macroblock row.
  pool_.run(g.mb_height2, [&](int32_t row, int32_t) {
    predictRows(g, picture, mbInfo, stores.references, stores.prediction, row, row + 1);
    decideDctTypes(g, picture, stores.source, stores.prediction, mbInfo, row, row + 1);
    transformRows(g, picture, stores.source, stores.prediction, mbInfo, blocks, kernels, row, row + 1);
  });
  // The bit writing goes row by row on one thread (the first task); the other tasks rebuild the
  // rows, each as soon as it is coded.
  RowProgress rowsCoded;
  bool coded = false;
  pool_.run(g.mb_height2 + 1, [&](int32_t task, int32_t) {
    if (task == 0) {
      coded = coder_.codePicture(picture, groupQuantiserCode, stores.source, mbInfo, blocks, frameNumber, &rowsCoded);
      if (!coded) rowsCoded.abandon();
      return;
    }
    const int32_t row = task - 1;
    if (!rowsCoded.await(row)) return;
    inverseQuantiseRows(g, mbInfo, blocks, kernels, context_.matrices, context_.video.intra_dc_precision, row,
                        row + 1);
    reconstructRows(g, picture, stores.prediction, stores.reconstruction, mbInfo, blocks, kernels, row, row + 1);
  });
  return coded;
}

}  // namespace quorlane
