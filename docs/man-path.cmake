# How the manual page, and the package's changelog, show the default catalogue:
# classquery_shown_path(PATH VARIABLE) sets VARIABLE to PATH as UTF-8 text on one line. A path
# that cannot be shown as it is, one with a tab, one that is not UTF-8 or one that holds a
# control of more than one byte, is written in the shell's $'...' quoting: a tab as \t, a quote
# and a backslash escaped, and, in a path of the last two kinds, every byte from 0x80 on as \xHH.
# classquery_man_path(PATH VARIABLE) sets VARIABLE to that text as roff that shows it, whole on
# one line and never hyphenated.
#
# A path is UTF-8 when each byte from 0x80 on belongs to a well-formed sequence: a lead byte, then
# as many continuation bytes as it announces, the first of them in the range that the lead allows
# (no overlong form, no surrogate, nothing past U+10FFFF).
function(classquery_shown_path path variable)
  # One pass builds both quoted forms, with the bytes from 0x80 on as they are and as \xHH, and
  # reads the UTF-8 sequences: `pending` continuation bytes are still due, the next in
  # [low, high].
  set(as_they_are "")
  set(escaped "")
  set(utf8 TRUE)
  set(pending 0)
  set(low 128)
  set(high 191)
  string(LENGTH "${path}" length)
  set(i 0)
  while(i LESS length)
    string(SUBSTRING "${path}" ${i} 1 character)
    string(HEX "${character}" pair)
    math(EXPR byte "0x${pair}")
    math(EXPR i "${i} + 1")
    if(pending GREATER 0)
      if(byte LESS low OR byte GREATER high)
        set(utf8 FALSE)
      endif()
      math(EXPR pending "${pending} - 1")
      set(low 128)
      set(high 191)
    elseif(byte GREATER_EQUAL 194 AND byte LESS_EQUAL 223)
      set(pending 1)
    elseif(byte GREATER_EQUAL 224 AND byte LESS_EQUAL 239)
      set(pending 2)
      if(byte EQUAL 224)
        set(low 160)
      elseif(byte EQUAL 237)
        set(high 159)
      endif()
    elseif(byte GREATER_EQUAL 240 AND byte LESS_EQUAL 244)
      set(pending 3)
      if(byte EQUAL 240)
        set(low 144)
      elseif(byte EQUAL 244)
        set(high 143)
      endif()
    elseif(byte GREATER_EQUAL 128)
      set(utf8 FALSE)
    endif()
    if(character STREQUAL "\t")
      set(character "\\t")
    elseif(character STREQUAL "'" OR character STREQUAL "\\")
      set(character "\\${character}")
    endif()
    string(APPEND as_they_are "${character}")
    if(byte GREATER_EQUAL 128)
      set(character "\\x${pair}")
    endif()
    string(APPEND escaped "${character}")
  endwhile()
  if(pending GREATER 0)
    set(utf8 FALSE)
  endif()
  # A page drops the controls that take more than one byte in UTF-8, so a path that holds one is
  # shown as one that is not UTF-8: the C1 controls (U+0080-U+009F), U+061C, U+200E, U+200F, the
  # line and paragraph separators and the bidirectional controls (U+2028-U+202E, U+2066-U+2069),
  # read in the path's hex a pair at a time.
  string(HEX "${path}" hex)
  if(hex MATCHES "^(..)*(c2[89].|d89c|e2808[ef]|e280a[89a-e]|e281a[6-9])")
    set(utf8 FALSE)
  endif()

  if(NOT utf8)
    set(shown "$'${escaped}'")
  elseif(path MATCHES "\t")
    set(shown "$'${as_they_are}'")
  else()
    set(shown "${path}")
  endif()
  set(${variable} "${shown}" PARENT_SCOPE)
endfunction()

function(classquery_man_path path variable)
  classquery_shown_path("${path}" shown)
  string(REPLACE "\\" "\\e" shown "${shown}")
  string(REPLACE "\"" "\\(dq" shown "${shown}")
  string(REPLACE "-" "\\-" shown "${shown}")
  string(REPLACE " " "\\ " shown "${shown}")
  set(${variable} "\\%${shown}" PARENT_SCOPE)
endfunction()
