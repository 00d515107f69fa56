#pragma once
// The engine objects behind the exported factories: each starts with its method table (the C
// structs of quorlane/engine_objects.h) and holds the C++ object that does the work.
#include "engine/api/avi_to_mpeg_converter.h"
#include "engine/graph/media_graph_converter.h"
#include "engine/media/inspector_media.h"
#include "engine/media/media_player.h"
#include "quorlane/engine_objects.h"

namespace quorlane {

struct ConverterObject : QuorlaneConverter {
  ConverterObject();
  AviToMpegConverter converter;
};

struct TranscoderObject : QuorlaneTranscoder {
  TranscoderObject();
  MediaGraphConverter converter;
  int32_t storedValues[2] = {0, 0};  // slots 8 and 9 keep a value that nothing reads
};

// The preview player, media information and single frames.
struct MediaObject : QuorlaneMedia {
  MediaObject();
  MediaPlayer player;
  MediaInspector inspector;
};

// The facade owns one object of each kind and forwards its methods to them.
struct FacadeObject : QuorlaneFacade {
  FacadeObject();
  ~FacadeObject();
  void releaseOwned();

  QuorlaneConverter* converter = nullptr;
  QuorlaneTranscoder* transcoder = nullptr;
  QuorlaneMedia* media = nullptr;
};

// Heap factories: a new initialised object, or none.
QuorlaneConverter* newConverterObject();
QuorlaneTranscoder* newTranscoderObject();
QuorlaneMedia* newMediaObject();
QuorlaneFacade* newFacadeObject();

// Static factories: the library's one instance of each kind, or none while it has never
// initialised.
QuorlaneConverter* staticConverterObject();
QuorlaneTranscoder* staticTranscoderObject();
QuorlaneMedia* staticMediaObject();
QuorlaneFacade* staticFacadeObject();

}  // namespace quorlane
