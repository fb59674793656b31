# An installed copy: the program folder under <prefix>/lib/quillsong, exactly as the build writes it,
# links to its programs in <prefix>/bin, the desktop entry and the icon in the hicolor theme.
set(QUILLSONG_INSTALL_DIR lib/quillsong)

foreach(program Quillsong knotwell quillsong-convert)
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
