#include "engine/api/engine_objects.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>

namespace quorlane {
namespace {

std::string pathOf(const char* path) { return path != nullptr ? std::string(path) : std::string(); }

// Common base: slot 0 destroys (and with the delete flag frees), slot 2 answers true.
template <class Object, class Interface>
Interface* destroyObject(Interface* self, uint32_t deleteFlag) {
  auto* object = static_cast<Object*>(self);
  if (deleteFlag & QUORLANE_DELETE_MEMORY) {
    delete object;
  } else {
    object->~Object();
  }
  return self;
}
template <class Interface>
void releaseNothing(Interface*) {}
template <class Interface>
uint8_t answerTrue(Interface*) {
  return 1;
}

// ---- Converter ------------------------------------------------------------------------------

AviToMpegConverter& converterOf(QuorlaneConverter* self) { return static_cast<ConverterObject*>(self)->converter; }

const QuorlaneConverterMethods kConverterMethods = {
    destroyObject<ConverterObject, QuorlaneConverter>,
    releaseNothing<QuorlaneConverter>,
    answerTrue<QuorlaneConverter>,
    [](QuorlaneConverter* self) -> uint8_t { return converterOf(self).selfTest(); },
    [](QuorlaneConverter* self, const char* path) -> uint8_t {
      return path != nullptr && converterOf(self).openInput(path);
    },
    [](QuorlaneConverter* self, const char* path) -> int32_t {
      return path != nullptr ? converterOf(self).setOutputPath(path) : 0;
    },
    [](QuorlaneConverter* self, int32_t target, uint8_t pal) { converterOf(self).selectPreset(target, pal != 0); },
    [](QuorlaneConverter* self, int32_t mebibytes) { converterOf(self).setSplitSize(mebibytes); },
    [](QuorlaneConverter* self, const QuorlanePreviewSink* preview, JobProgress callback, intptr_t context) -> uint8_t {
      return converterOf(self).start(preview, callback, context);
    },
};

// ---- Transcoder -----------------------------------------------------------------------------

MediaGraphConverter& transcoderOf(QuorlaneTranscoder* self) {
  return static_cast<TranscoderObject*>(self)->converter;
}

const QuorlaneTranscoderMethods kTranscoderMethods = {
    destroyObject<TranscoderObject, QuorlaneTranscoder>,
    releaseNothing<QuorlaneTranscoder>,
    answerTrue<QuorlaneTranscoder>,
    // The self-test converts a fixed test file that this build does not ship.
    [](QuorlaneTranscoder*) -> uint8_t { return 0; },
    [](QuorlaneTranscoder* self, const char* path) -> uint8_t { return transcoderOf(self).openSource(pathOf(path)); },
    [](QuorlaneTranscoder* self, const char* path) -> int32_t {
      return transcoderOf(self).setDestination(pathOf(path));
    },
    [](QuorlaneTranscoder* self, const QuorlanePreviewSink* preview, JobProgress callback, intptr_t context,
       const char* videoFourCC, int32_t audioFormatTag, int32_t, int32_t, int32_t, int32_t, int32_t) -> uint8_t {
      return transcoderOf(self).startConversion(preview, callback, context, pathOf(videoFourCC), audioFormatTag);
    },
    [](QuorlaneTranscoder* self) { transcoderOf(self).stopConversion(); },
    [](QuorlaneTranscoder* self, int32_t value) {
      return static_cast<TranscoderObject*>(self)->storedValues[0] = value;
    },
    [](QuorlaneTranscoder* self, int32_t value) {
      return static_cast<TranscoderObject*>(self)->storedValues[1] = value;
    },
};

// ---- Media object ---------------------------------------------------------------------------

MediaInspector& inspectorOf(QuorlaneMedia* self) { return static_cast<MediaObject*>(self)->inspector; }
MediaPlayer& playerOf(QuorlaneMedia* self) { return static_cast<MediaObject*>(self)->player; }

const QuorlaneMediaMethods kMediaMethods = {
    destroyObject<MediaObject, QuorlaneMedia>,
    releaseNothing<QuorlaneMedia>,
    answerTrue<QuorlaneMedia>,
    answerTrue<QuorlaneMedia>,
    // The player.
    [](QuorlaneMedia* self, const char* path) -> uint8_t { return playerOf(self).open(pathOf(path)); },
    [](QuorlaneMedia* self, const QuorlanePreviewSink* window, JobProgress callback, intptr_t context) -> uint8_t {
      return playerOf(self).play(window, callback, context);
    },
    [](QuorlaneMedia* self) -> uint8_t { return playerOf(self).pause(); },
    [](QuorlaneMedia* self) { return playerOf(self).resume(); },
    [](QuorlaneMedia* self) { playerOf(self).stop(); },
    [](QuorlaneMedia* self) { playerOf(self).close(); },
    [](QuorlaneMedia* self, int32_t volume) -> uint8_t { return playerOf(self).setVolume(volume); },
    [](QuorlaneMedia* self) { return playerOf(self).volume(); },
    [](QuorlaneMedia* self, int32_t ms) -> uint8_t { return playerOf(self).seek(ms); },
    [](QuorlaneMedia* self) { return playerOf(self).durationMilliseconds(); },
    [](QuorlaneMedia* self, int32_t* width, int32_t* height) {
      int32_t w = 0;
      int32_t h = 0;
      playerOf(self).videoSize(w, h);
      if (width != nullptr) *width = w;
      if (height != nullptr) *height = h;
    },
    [](QuorlaneMedia* self) { return playerOf(self).positionMilliseconds(); },
    [](QuorlaneMedia* self) -> uint8_t { return playerOf(self).hasAudio(); },
    [](QuorlaneMedia* self) -> uint8_t { return playerOf(self).hasVideo(); },
    [](QuorlaneMedia* self) -> uint8_t { return playerOf(self).toggleFullScreen(); },
    [](QuorlaneMedia* self) -> uint8_t { return playerOf(self).fitWindow(); },
    [](QuorlaneMedia* self, const QuorlanePreviewSink* window, uint32_t message, uintptr_t wParam,
       intptr_t lParam) -> intptr_t { return playerOf(self).notifyOwnerMessage(window, message, wParam, lParam); },
    // Media information and single frames.
    [](QuorlaneMedia* self, const char* path) -> uint8_t { return inspectorOf(self).inspectFile(pathOf(path)); },
    [](QuorlaneMedia* self, const QuorlanePreviewSink* window) { inspectorOf(self).setFrameWindow(window); },
    [](QuorlaneMedia* self, int32_t n) -> uint8_t { return inspectorOf(self).showFrame(n); },
    [](QuorlaneMedia* self) { return inspectorOf(self).frameCount(); },
    [](QuorlaneMedia* self) { return inspectorOf(self).durationSeconds(); },
    [](QuorlaneMedia* self) { return inspectorOf(self).infoText(); },
    [](QuorlaneMedia* self) { return inspectorOf(self).videoWidth(); },
    [](QuorlaneMedia* self) { return inspectorOf(self).videoHeight(); },
    [](QuorlaneMedia* self) { inspectorOf(self).closeInspection(); },
};

// ---- Facade ---------------------------------------------------------------------------------

FacadeObject& facadeOf(QuorlaneFacade* self) { return *static_cast<FacadeObject*>(self); }

// Calls a method of an owned object when it exists; otherwise answers the default.
template <class Object, auto Slot, class Result = void, class... Args>
Result forward(Object* object, Result fallback, Args... args) {
  if (object == nullptr) return fallback;
  return (object->methods->*Slot)(object, args...);
}

#define QUORLANE_MEDIA(slot, fallback, ...) \
  forward<QuorlaneMedia, &QuorlaneMediaMethods::slot>(facadeOf(self).media, fallback, ##__VA_ARGS__)

uint8_t facadeConvertToMpeg(QuorlaneFacade* self, const char* input, const char* output,
                            const QuorlanePreviewSink* preview, JobProgress callback, intptr_t context) {
  QuorlaneConverter* converter = facadeOf(self).converter;
  if (converter == nullptr || !converter->methods->openInput(converter, input)) return 0;
  if (output != nullptr) converter->methods->setOutputPath(converter, output);
  return converter->methods->start(converter, preview, callback, context);
}

uint8_t transcode(QuorlaneFacade* self, const char* input, const char* output, const QuorlanePreviewSink* preview,
                  JobProgress callback, intptr_t context, const char* videoFourCC, int32_t audioFormatTag) {
  QuorlaneTranscoder* transcoder = facadeOf(self).transcoder;
  if (transcoder == nullptr || !transcoder->methods->openSource(transcoder, input)) return 0;
  transcoder->methods->setDestination(transcoder, output);
  return transcoder->methods->startConversion(transcoder, preview, callback, context, videoFourCC, audioFormatTag, 0,
                                              0, 1, 0, 0);
}

const QuorlaneFacadeMethods kFacadeMethods = {
    destroyObject<FacadeObject, QuorlaneFacade>,
    [](QuorlaneFacade* self) { facadeOf(self).releaseOwned(); },
    answerTrue<QuorlaneFacade>,
    answerTrue<QuorlaneFacade>,
    [](QuorlaneFacade* self, int32_t target, uint8_t pal) {
      if (QuorlaneConverter* c = facadeOf(self).converter) c->methods->selectPreset(c, target, pal);
    },
    [](QuorlaneFacade* self, int32_t mebibytes) {
      if (QuorlaneConverter* c = facadeOf(self).converter) c->methods->setSplitSize(c, mebibytes);
    },
    facadeConvertToMpeg,
    [](QuorlaneFacade* self, const char* input, const char* output, const QuorlanePreviewSink* preview,
       JobProgress callback, intptr_t context) -> uint8_t {
      return transcode(self, input, output, preview, callback, context, "Divx", 85);
    },
    [](QuorlaneFacade* self, const char* input, const char* output, const QuorlanePreviewSink* preview,
       JobProgress callback, intptr_t context) -> uint8_t {
      return transcode(self, input, output, preview, callback, context, "IV50", 1);
    },
    [](QuorlaneFacade* self, const char* path) -> uint8_t { return QUORLANE_MEDIA(openMedia, uint8_t{0}, path); },
    [](QuorlaneFacade* self, const QuorlanePreviewSink* window, JobProgress callback, intptr_t context) -> uint8_t {
      return QUORLANE_MEDIA(play, uint8_t{0}, window, callback, context);
    },
    [](QuorlaneFacade* self) -> uint8_t { return QUORLANE_MEDIA(pause, uint8_t{0}); },
    [](QuorlaneFacade* self) -> int32_t { return QUORLANE_MEDIA(resume, int32_t{0}); },
    [](QuorlaneFacade* self) {
      if (QuorlaneMedia* m = facadeOf(self).media) m->methods->stop(m);
    },
    [](QuorlaneFacade* self) {
      if (QuorlaneMedia* m = facadeOf(self).media) m->methods->closeMedia(m);
    },
    [](QuorlaneFacade* self, int32_t volume) -> uint8_t { return QUORLANE_MEDIA(setVolume, uint8_t{0}, volume); },
    [](QuorlaneFacade* self) -> int32_t { return QUORLANE_MEDIA(getVolume, int32_t{0}); },
    [](QuorlaneFacade* self, int32_t ms) -> uint8_t { return QUORLANE_MEDIA(seek, uint8_t{0}, ms); },
    [](QuorlaneFacade* self) -> int32_t { return QUORLANE_MEDIA(duration, int32_t{0}); },
    [](QuorlaneFacade* self, int32_t* width, int32_t* height) {
      if (QuorlaneMedia* m = facadeOf(self).media) m->methods->videoSize(m, width, height);
    },
    [](QuorlaneFacade* self) -> int32_t { return QUORLANE_MEDIA(position, int32_t{0}); },
    [](QuorlaneFacade* self) -> uint8_t { return QUORLANE_MEDIA(hasAudio, uint8_t{0}); },
    [](QuorlaneFacade* self) -> uint8_t { return QUORLANE_MEDIA(hasVideo, uint8_t{0}); },
    [](QuorlaneFacade* self) -> uint8_t { return QUORLANE_MEDIA(toggleFullScreen, uint8_t{0}); },
    [](QuorlaneFacade* self) -> uint8_t { return QUORLANE_MEDIA(fitWindow, uint8_t{0}); },
    [](QuorlaneFacade* self, const QuorlanePreviewSink* window, uint32_t message, uintptr_t wParam,
       intptr_t lParam) -> intptr_t {
      return QUORLANE_MEDIA(notifyOwnerMessage, intptr_t{0}, window, message, wParam, lParam);
    },
    [](QuorlaneFacade* self, const char* path) -> uint8_t { return QUORLANE_MEDIA(inspectFile, uint8_t{0}, path); },
    [](QuorlaneFacade* self, const QuorlanePreviewSink* window) {
      if (QuorlaneMedia* m = facadeOf(self).media) m->methods->setFrameWindow(m, window);
    },
    [](QuorlaneFacade* self, int32_t n) -> uint8_t { return QUORLANE_MEDIA(showFrame, uint8_t{0}, n); },
    [](QuorlaneFacade* self) -> int32_t { return QUORLANE_MEDIA(frameCount, int32_t{0}); },
    [](QuorlaneFacade* self) -> int32_t { return QUORLANE_MEDIA(durationSeconds, int32_t{0}); },
    [](QuorlaneFacade* self) -> const char* {
      return QUORLANE_MEDIA(infoText, static_cast<const char*>(nullptr));
    },
    [](QuorlaneFacade* self) -> int32_t { return QUORLANE_MEDIA(videoWidth, int32_t{0}); },
    [](QuorlaneFacade* self) -> int32_t { return QUORLANE_MEDIA(videoHeight, int32_t{0}); },
    [](QuorlaneFacade* self) {
      if (QuorlaneMedia* m = facadeOf(self).media) m->methods->closeInspection(m);
    },
    [](QuorlaneFacade*, intptr_t, intptr_t) {},
};

#undef QUORLANE_MEDIA

template <class Object>
Object* createOnHeap() {
  auto* object = new (std::nothrow) Object;
  if (object == nullptr) return nullptr;
  if (object->methods->initialise(object)) return object;
  object->methods->release(object);
  return nullptr;
}

template <class Object>
Object* staticInstance() {
  static Object instance;  // destroyed when the library is unloaded
  static std::mutex mutex;
  static bool initialised = false;
  std::lock_guard lock(mutex);  // callers on several threads: initialise runs on one at a time
  if (!initialised) initialised = instance.methods->initialise(&instance) != 0;
  return initialised ? &instance : nullptr;
}

}  // namespace

ConverterObject::ConverterObject()
    : QuorlaneConverter{&kConverterMethods}, converter(libraryConverterEngine(), libraryStages()) {}

TranscoderObject::TranscoderObject() : QuorlaneTranscoder{&kTranscoderMethods} {}

MediaObject::MediaObject() : QuorlaneMedia{&kMediaMethods} {}

FacadeObject::FacadeObject()
    : QuorlaneFacade{&kFacadeMethods},
      converter(newConverterObject()),
      transcoder(newTranscoderObject()),
      media(newMediaObject()) {}

// A facade deleted without release still takes its objects (and a running job) with it.
FacadeObject::~FacadeObject() { releaseOwned(); }

void FacadeObject::releaseOwned() {
  if (converter != nullptr) converter->methods->destroy(converter, QUORLANE_DELETE_MEMORY);
  if (transcoder != nullptr) transcoder->methods->destroy(transcoder, QUORLANE_DELETE_MEMORY);
  if (media != nullptr) media->methods->destroy(media, QUORLANE_DELETE_MEMORY);
  converter = nullptr;
  transcoder = nullptr;
  media = nullptr;
}

QuorlaneConverter* newConverterObject() { return createOnHeap<ConverterObject>(); }
QuorlaneTranscoder* newTranscoderObject() { return createOnHeap<TranscoderObject>(); }
QuorlaneMedia* newMediaObject() { return createOnHeap<MediaObject>(); }
QuorlaneFacade* newFacadeObject() { return createOnHeap<FacadeObject>(); }

QuorlaneConverter* staticConverterObject() { return staticInstance<ConverterObject>(); }
QuorlaneTranscoder* staticTranscoderObject() { return staticInstance<TranscoderObject>(); }
QuorlaneMedia* staticMediaObject() { return staticInstance<MediaObject>(); }
QuorlaneFacade* staticFacadeObject() { return staticInstance<FacadeObject>(); }

}  // namespace quorlane
