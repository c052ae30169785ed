# Turns icon bitmap files into a plug-in's resource table: each file's bitmap information header
# and pixels (the file header of 14 bytes dropped), named after the file, of type RT_BITMAP.
# DIALOGS names dialog resources (RT_DIALOG): the plug-in defines each NAME as a
# PlatformDialogTemplate called NAME_DIALOG at namespace scope.
set(declarations "")
set(arrays "")
set(rows "")
set(count 0)
foreach(input ${INPUTS})
  get_filename_component(stem ${input} NAME_WE)
  file(READ ${input} hex HEX)
  string(SUBSTRING "${hex}" 28 -1 hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "alignas(4) const unsigned char k${stem}[] = {${bytes}};\n")
  string(APPEND rows "      {\"${stem}\", RT_BITMAP, k${stem}, sizeof k${stem}},\n")
  math(EXPR count "${count} + 1")
endforeach()
foreach(dialog ${DIALOGS})
  string(APPEND declarations "extern const PlatformDialogTemplate ${dialog}_DIALOG;\n")
  string(APPEND rows "      {\"${dialog}\", RT_DIALOG, &${dialog}_DIALOG, sizeof ${dialog}_DIALOG},\n")
  math(EXPR count "${count} + 1")
endforeach()

if(count EQUAL 0)
  set(body "// No resources.\n")
else()
  set(body "${declarations}namespace {\n${arrays}
HMODULE g_self = nullptr;

// The loader's part: the module's resources become visible to FindResourceA while it is loaded.
__attribute__((constructor)) void RegisterResources() {
  static const PlatformResource table[] = {
${rows}  };
  g_self = PlatformModuleOf(reinterpret_cast<const void*>(&RegisterResources));
  PlatformRegisterResources(g_self, table, sizeof table / sizeof table[0]);
}

__attribute__((destructor)) void UnregisterResources() { PlatformUnregisterResources(g_self); }
}  // namespace
")
endif()
file(WRITE ${OUTPUT}.tmp "// Generated from the plug-in's icon bitmaps.\n#include \"platform.h\"\n\n${body}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
