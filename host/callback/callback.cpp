extern "C" __attribute__((visibility("default"))) void* GetCallBackProcAddress(const char*) { return nullptr; }
