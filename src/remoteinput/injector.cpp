#include "remoteinput/injector.h"

#include "base/replaceable.h"

namespace remoteinput {
namespace {

base::Replaceable<Injector>& TheSlot() {
  // Never destroyed: message handlers may inject during exit.
  static auto* slot = new base::Replaceable<Injector>(
      +[]() -> std::shared_ptr<Injector> { return NewPlatformInjector(); });
  return *slot;
}

}  // namespace

std::shared_ptr<Injector> CurrentInjector() {
  return TheSlot().Get();
}

std::shared_ptr<Injector> SetInjector(std::shared_ptr<Injector> injector) {
  return TheSlot().Set(std::move(injector));
}

}  // namespace remoteinput
