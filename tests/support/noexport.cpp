// A callback module that lacks GetCallBackProcAddress.
#include "testcontrol.h"

namespace {
__attribute__((constructor)) void Loaded() { ++Control().loads; }
__attribute__((destructor)) void Unloaded() { ++Control().unloads; }
}  // namespace

extern "C" __attribute__((visibility("default"))) void* SomethingElse() { return nullptr; }
