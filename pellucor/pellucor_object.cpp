// The Pellucor object behind the exported factory: its method table and the converter it drives.
#include "pellucor/pellucor_object.h"

#include <new>

#include "pellucor/quicktime_converter.h"
#include "pellucor/quicktime_support.h"

namespace quorlane::pellucor {
namespace {

struct PellucorObject : Pellucor {
  PellucorObject();
  QuickTimeConverter converter;
};

QuickTimeConverter& converterOf(Pellucor* self) { return static_cast<PellucorObject*>(self)->converter; }

Pellucor* destroyObject(Pellucor* self, uint32_t deleteFlag) {
  auto* object = static_cast<PellucorObject*>(self);
  if (deleteFlag & PELLUCOR_DELETE_MEMORY) {
    delete object;
  } else {
    object->~PellucorObject();
  }
  return self;
}

const PellucorMethods kPellucorMethods = {
    destroyObject,
    [](Pellucor* self) { destroyObject(self, PELLUCOR_DELETE_MEMORY); },
    [](Pellucor*) -> uint8_t { return 1; },
    [](Pellucor*) -> int32_t { return 0; },
    [](Pellucor* self, const char* input, const char* output) -> uint8_t {
      return converterOf(self).setFiles(input, output);
    },
    [](Pellucor* self, const QuorlanePreviewSink* window, QuickTimeProgress callback, intptr_t context) {
      converterOf(self).setWindow(window, callback, context);
    },
    [](Pellucor* self) -> uint8_t { return converterOf(self).start(); },
    [](Pellucor*) -> int32_t { return quickTimeStatus(); },
    [](Pellucor* self) { converterOf(self).stop(); },
    [](Pellucor*, const char* path) -> uint8_t { return path != nullptr && isConvertibleQuickTimeFile(path); },
};

PellucorObject::PellucorObject() : Pellucor{&kPellucorMethods} {}

}  // namespace

Pellucor* newPellucorObject() {
  auto* object = new (std::nothrow) PellucorObject;
  if (object == nullptr) return nullptr;
  if (object->methods->initialise(object)) return object;
  object->methods->release(object);
  return nullptr;
}

}  // namespace quorlane::pellucor
