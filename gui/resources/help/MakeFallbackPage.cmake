# Writes the help page without a language: the English page with links to every translated page.
# cmake -DENGLISH=<Quillsong_ENU.htm> -DLINKS=<the links' HTML> -DOUTPUT=<Quillsong.htm> -P MakeFallbackPage.cmake
file(READ ${ENGLISH} page)
file(READ ${LINKS} links)
string(FIND "${page}" "<!-- other languages -->" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${ENGLISH} lacks the <!-- other languages --> marker")
endif()
string(REPLACE "<!-- other languages -->" "${links}" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
