# Read by cpack before it makes the package, through before-cpack.cmake. The archive's times come
# from SOURCE_DATE_EPOCH, which must then be a whole number of seconds since 1970, as the
# reproducible-builds convention asks; when the caller has not set it, it is the time of the
# source's last commit, so that one commit makes the same package, byte for byte, wherever it is
# built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a whole number of "
                        "seconds since 1970: set it to one, or unset it")
  endif()
  # The package's tar archives hold a time in 11 octal digits: 8589934591 at most. Compared as
  # text first, since a number of 20 digits is past what CMake's arithmetic holds.
  string(REGEX REPLACE "^0+(.)" "\\1" epoch "$ENV{SOURCE_DATE_EPOCH}")
  string(LENGTH "${epoch}" digits)
  if(digits GREATER 10 OR (digits EQUAL 10 AND epoch STRGREATER "8589934591"))
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", past what the "
                        "package's archives can hold: it must be from 0 to 8589934591 "
                        "(2242-03-16 12:56:31 UTC)")
  endif()
else()
  execute_process(COMMAND git -C "${CPACK_CLASSQUERY_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE failed)
  if(NOT failed AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  else()
    message(STATUS "not a git checkout and no SOURCE_DATE_EPOCH: the package's times are today's")
  endif()
endif()
