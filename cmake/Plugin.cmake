# zemlo_add_plugin(NAME SOURCES ... [LIBS ...]): builds bin/NAME.vfx from the sources and the icon
# bitmaps _1PICON1.bmp to _4PICON1.bmp found beside them, linking the frame (and LIBS ...),
# exporting ENTRYPOINT (and EXPORTS ...) only.
# DIALOGS ... names the dialog resources its sources define (see EmbedResources.cmake).
set(ZEMLO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)
set(ZEMLO_CHECK_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckExports.cmake)

function(zemlo_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;EXPORTS;DIALOGS;LIBS" ${ARGN})
  file(GLOB icons CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/_?PICON1.bmp)
  list(SORT icons)
  set(resources ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.cpp)
  add_custom_command(
    OUTPUT ${resources}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${resources} "-DINPUTS=${icons}" "-DDIALOGS=${ARG_DIALOGS}"
      -P ${ZEMLO_EMBED_SCRIPT}
    DEPENDS ${icons} ${ZEMLO_EMBED_SCRIPT}
    COMMENT "Embedding the resources of ${name}"
    VERBATIM)

  set(exports ENTRYPOINT ${ARG_EXPORTS})
  list(JOIN exports "; " export_list)
  set(version_script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(WRITE ${version_script} "{ global: ${export_list}; local: *; };\n")

  add_library(${name} MODULE ${ARG_SOURCES} ${resources})
  target_link_libraries(${name} PRIVATE frame ${ARG_LIBS} zemlo_warnings)
  target_link_options(${name} PRIVATE -Wl,--version-script=${version_script})
  # Under clang's sanitizers the runtime lives in the executable, so modules keep undefined symbols.
  if(NOT ZEMLO_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".vfx"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${version_script})
  set_property(GLOBAL APPEND PROPERTY ZEMLO_PLUGINS ${name})

  # The version script is the plan; the built module's dynamic symbol table is what ZEMLO sees.
  list(JOIN exports "," expected)
  add_test(NAME exports.${name}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:${name}> -DEXPECTED=${expected}
      -P ${ZEMLO_CHECK_EXPORTS_SCRIPT})
endfunction()
