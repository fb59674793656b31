# quillsong_add_language_module(<target> RC <script.rc> OUTPUT <library.dll> [ARCH i686|x86_64])
#
# Builds a Windows resource-only library from a resource script with the MinGW resource compiler
# and linker: a genuine language module as translators make them (PE32 for i686, PE32+ for x86_64).
# @VARIABLE@ references in the script are replaced first (the tools web site's host name).
set(QUILLSONG_RESOURCE_ONLY_LD ${CMAKE_CURRENT_LIST_DIR}/resource-only.ld)

function(quillsong_add_language_module target)
  cmake_parse_arguments(ARG "" "RC;OUTPUT;ARCH" "" ${ARGN})
  if(NOT ARG_ARCH)
    set(ARG_ARCH i686)
  endif()
  find_program(QUILLSONG_WINDRES_${ARG_ARCH} ${ARG_ARCH}-w64-mingw32-windres REQUIRED)
  find_program(QUILLSONG_LD_${ARG_ARCH} ${ARG_ARCH}-w64-mingw32-ld REQUIRED)

  get_filename_component(name ${ARG_OUTPUT} NAME_WE)
  get_filename_component(outdir ${ARG_OUTPUT} DIRECTORY)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/language-modules/${target})
  configure_file(${ARG_RC} ${work}/${name}.rc @ONLY)
  add_custom_command(OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${QUILLSONG_WINDRES_${ARG_ARCH}} --preprocessor=cpp -c 65001 -i ${work}/${name}.rc -o ${work}/${name}.o
    COMMAND ${QUILLSONG_LD_${ARG_ARCH}} --dll -e 0 --subsystem windows -s --no-insert-timestamp -T ${QUILLSONG_RESOURCE_ONLY_LD}
            -o ${ARG_OUTPUT} ${work}/${name}.o
    DEPENDS ${work}/${name}.rc ${QUILLSONG_RESOURCE_ONLY_LD}
    COMMENT "Building language module ${ARG_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
endfunction()
