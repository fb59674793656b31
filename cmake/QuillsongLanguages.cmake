# The shipped languages, by their three-letter code, in the order the help pages link them: the one
# list that the language modules, the page without a language, the tests and the install check are
# made from. ENU is the built-in US English table once more as a module of its own; every other code
# has its gui/resources/Quillsong_<code>.rc and a help page (ENX's is made from the English one).
# A new language is a line here with the name its help page is linked by, its .rc and its page.
set(QUILLSONG_LANGUAGES ENU FRA DEU ESN ENX)
set(QUILLSONG_LANGUAGE_NAME_ENU "English")
set(QUILLSONG_LANGUAGE_NAME_FRA "Français")
set(QUILLSONG_LANGUAGE_NAME_DEU "Deutsch")
set(QUILLSONG_LANGUAGE_NAME_ESN "Español")
set(QUILLSONG_LANGUAGE_NAME_ENX "ENGLISH (TTY/TDD)")

# The build targets of the modules, for what needs them built first.
set(QUILLSONG_LANGUAGE_MODULE_TARGETS)
foreach(code ${QUILLSONG_LANGUAGES})
  if(NOT DEFINED QUILLSONG_LANGUAGE_NAME_${code})
    message(FATAL_ERROR "the language ${code} has no QUILLSONG_LANGUAGE_NAME_${code}")
  endif()
  list(APPEND QUILLSONG_LANGUAGE_MODULE_TARGETS quillsong_language_${code})
endforeach()
# The codes in one word, for the tests: "ENU,FRA,...".
string(JOIN "," QUILLSONG_LANGUAGE_CODES ${QUILLSONG_LANGUAGES})
