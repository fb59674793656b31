# Writes the help page without a language: the English page with links to every translated page.
# cmake -DENGLISH=<Quillsong_ENU.htm> -DOUTPUT=<Quillsong.htm> -P MakeFallbackPage.cmake
file(READ ${ENGLISH} page)
set(links [=[<p><i>Help in other languages:</i>
<a href="Quillsong_FRA.htm">Français</a> &middot;
<a href="Quillsong_DEU.htm">Deutsch</a> &middot;
<a href="Quillsong_ESN.htm">Español</a> &middot;
<a href="Quillsong_ENX.htm">ENGLISH (TTY/TDD)</a></p>]=])
string(FIND "${page}" "<!-- other languages -->" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${ENGLISH} lacks the <!-- other languages --> marker")
endif()
string(REPLACE "<!-- other languages -->" "${links}" page "${page}")
file(WRITE ${OUTPUT}.tmp "${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
