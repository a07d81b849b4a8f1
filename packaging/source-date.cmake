# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE). The archive's times come
# from SOURCE_DATE_EPOCH, which must then be a whole number of seconds since 1970, as the
# reproducible-builds convention asks; when the caller has not set it, it is the time of the
# source's last commit, so that one commit makes the same package, byte for byte, wherever it is
# built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"$ENV{SOURCE_DATE_EPOCH}\", not a whole number of "
                        "seconds since 1970: set it to one, or unset it")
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
