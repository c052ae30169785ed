#include <cstring>

#include "frame/plugin.h"

namespace frame {

CallbackModule::CallbackModule(const char* hostDir) {
  if (!hostDir) return;
  // hostDir + "callback.dll" must fit the path buffer with its NUL, or nothing is bound.
  char path[CALLBACK_PATH_BYTES];
  const size_t dirLength = strnlen(hostDir, sizeof path);
  if (dirLength + sizeof CALLBACK_MODULE_NAME > sizeof path) return;
  std::memcpy(path, hostDir, dirLength);
  std::memcpy(path + dirLength, CALLBACK_MODULE_NAME, sizeof CALLBACK_MODULE_NAME);
  module_ = LoadLibraryA(path);
  if (module_)
    getProc_ = reinterpret_cast<GetCallBackProcAddressProc>(
        GetProcAddress(module_, "GetCallBackProcAddress"));
}

CallbackModule::~CallbackModule() {
  if (module_) FreeLibrary(module_);
}

}  // namespace frame
