# An installed copy: the program folder under <prefix>/lib/quillsong, exactly as the build writes it,
# links to its programs in <prefix>/bin, the desktop entry and the icon in the hicolor theme.
set(QUILLSONG_INSTALL_DIR lib/quillsong)

foreach(program Quillsong knotwell quillsong-convert quillsong-convert-sound)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${QUILLSONG_INSTALL_DIR})
  endif()
endforeach()

# Prompt recordings, language modules and help pages: every data file of the program folder.
install(DIRECTORY ${QUILLSONG_PROGRAM_DIR}/ DESTINATION ${QUILLSONG_INSTALL_DIR}
        FILES_MATCHING PATTERN "*.wav" PATTERN "*.WAV" PATTERN "*.htm" PATTERN "*.dll")

# Relative links, so the copy can be moved or staged with DESTDIR. The programs find their files
# through their own resolved path, not through the link.
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(MAKE_DIRECTORY "${root}/bin")
  foreach(pair quillsong:Quillsong quillsong-convert:quillsong-convert knotwell:knotwell)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 link)
    list(GET pair 1 program)
    if(EXISTS "${root}/lib/quillsong/${program}")
      message(STATUS "Linking: ${root}/bin/${link} -> ../lib/quillsong/${program}")
      file(CREATE_LINK "../lib/quillsong/${program}" "${root}/bin/${link}" SYMBOLIC)
    endif()
  endforeach()
]])

install(FILES ${PROJECT_SOURCE_DIR}/gui/resources/desktop/quillsong.desktop DESTINATION share/applications)
if(QUILLSONG_ARTWORK_DIR)
  foreach(size ${QUILLSONG_ICON_SIZES})
    install(FILES ${QUILLSONG_ARTWORK_DIR}/quillsong-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME quillsong.png)
  endforeach()
endif()

# A manual page for each command in <prefix>/bin, the copyright file and the changelog, the way
# Debian keeps them: compressed with gzip -9n (no name, no time inside), so the same page always
# gives the same bytes.
find_program(QUILLSONG_GZIP gzip REQUIRED)
set(QUILLSONG_DOCUMENTS_DIR ${CMAKE_BINARY_DIR}/documents)
function(quillsong_compressed_copy source copy)
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${copy}
    COMMAND ${QUILLSONG_GZIP} -9nf ${copy}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

set(manual_pages)
foreach(command quillsong quillsong-convert knotwell)
  quillsong_compressed_copy(man/${command}.1 ${QUILLSONG_DOCUMENTS_DIR}/${command}.1)
  list(APPEND manual_pages ${QUILLSONG_DOCUMENTS_DIR}/${command}.1.gz)
endforeach()
quillsong_compressed_copy(packaging/changelog ${QUILLSONG_DOCUMENTS_DIR}/changelog)
add_custom_target(documents ALL DEPENDS ${manual_pages} ${QUILLSONG_DOCUMENTS_DIR}/changelog.gz)

install(FILES ${manual_pages} DESTINATION share/man/man1)
install(FILES ${QUILLSONG_DOCUMENTS_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION share/doc/quillsong)
