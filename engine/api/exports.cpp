// The factories the front ends look up by their decorated names ("_NEW_QUORLANEDLL@0", ...).
#include "engine/api/engine_objects.h"

// Linkers read '@' as a version suffix, so the library is linked with '_' in its place and the
// build's decorate_exports step writes the '@' into the finished library.
#define QUORLANE_FACTORY(function, linkedName) \
  extern "C" __attribute__((visibility("default"))) void* function() __asm__(linkedName)

QUORLANE_FACTORY(quorlaneNewConverter, "_NEW_AVICONVERTDLL_0");
QUORLANE_FACTORY(quorlaneNewTranscoder, "_NEW_MEDIACONVERTDLL_0");
QUORLANE_FACTORY(quorlaneNewMedia, "_NEW_MEDIAPLAYDLL_0");
QUORLANE_FACTORY(quorlaneNewFacade, "_NEW_QUORLANEDLL_0");
QUORLANE_FACTORY(quorlaneStaticConverter, "_NEW_00_AVICONVERTDLL_0");
QUORLANE_FACTORY(quorlaneStaticTranscoder, "_NEW_00_MEDIACONVERTDLL_0");
QUORLANE_FACTORY(quorlaneStaticMedia, "_NEW_00_MEDIAPLAYDLL_0");
QUORLANE_FACTORY(quorlaneStaticFacade, "_NEW_00_QUORLANEDLL_0");

void* quorlaneNewConverter() { return quorlane::newConverterObject(); }
void* quorlaneNewTranscoder() { return quorlane::newTranscoderObject(); }
void* quorlaneNewMedia() { return quorlane::newMediaObject(); }
void* quorlaneNewFacade() { return quorlane::newFacadeObject(); }
void* quorlaneStaticConverter() { return quorlane::staticConverterObject(); }
void* quorlaneStaticTranscoder() { return quorlane::staticTranscoderObject(); }
void* quorlaneStaticMedia() { return quorlane::staticMediaObject(); }
void* quorlaneStaticFacade() { return quorlane::staticFacadeObject(); }
