# cmake -DIN=file -DOUT=header -DNAME=identifier -P embed_text.cmake
# Writes a header holding the file's text as a raw string literal.
file(READ "${IN}" content)
set(text "// Generated from ${IN}; do not edit.\n#pragma once\n\ninline constexpr const char* ${NAME} = R\"velmora_embed(${content})velmora_embed\";\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${text}")
