#include "engine/video/picture_encoder.h"

#include "engine/video/transform.h"

namespace quorlane {

bool PictureEncoder::encode(const PictureCoding& picture, int32_t groupQuantiserCode, const PictureStores& stores,
                            MacroblockInfo* mbInfo, int16_t* blocks, int32_t frameNumber) {
  const FrameGeometry& g = context_.geometry;
  const int32_t rows = g.mb_height2;
  predictPicture(g, picture, mbInfo, stores.references, stores.prediction);
  decideDctTypes(g, picture, stores.source, stores.prediction, mbInfo, 0, rows);
  transformRows(g, picture, stores.source, stores.prediction, mbInfo, blocks, context_.kernels, 0, rows);
  if (!coder_.codePicture(picture, groupQuantiserCode, stores.source, mbInfo, blocks, frameNumber)) return false;
  inverseQuantiseRows(g, mbInfo, blocks, context_.kernels, context_.matrices, context_.video.intra_dc_precision, 0,
                      rows);
  reconstructRows(g, picture, stores.prediction, stores.reconstruction, mbInfo, blocks, context_.kernels, 0,
                  rows);
  return true;
}

}  // namespace quorlane
