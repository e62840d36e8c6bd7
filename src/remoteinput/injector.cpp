#include "remoteinput/injector.h"

#include <mutex>

namespace remoteinput {
namespace {

struct Slot {
  std::mutex mu;
  std::shared_ptr<Injector> injector;
};

Slot& TheSlot() {
  static Slot* slot = new Slot;  // never destroyed: message handlers may inject during exit
  return *slot;
}

}  // namespace

std::shared_ptr<Injector> CurrentInjector() {
  Slot& slot = TheSlot();
  std::lock_guard lock(slot.mu);
  if (!slot.injector) slot.injector = NewPlatformInjector();
  return slot.injector;
}

std::shared_ptr<Injector> SetInjector(std::shared_ptr<Injector> injector) {
  Slot& slot = TheSlot();
  std::lock_guard lock(slot.mu);
  std::swap(slot.injector, injector);
  return injector;
}

}  // namespace remoteinput
